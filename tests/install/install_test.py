"""Installing TARNWICK as a user and for a whole system, taking it away again, and the Debian
package: every file where hosts, desktops and man look for it, the installed plug-ins open in
real hosts (the CLAP one in Qtractor's plug-in scanner), and an uninstall leaves the folders
exactly as it found them."""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qtractor_scan  # noqa: E402

SOURCE = BUILD = HOST_TESTS = None
LV2_URI = "urn:tarnwick:tarnwick"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(args, env=None, check=True):
    r = subprocess.run(args, env=env, capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} exited {r.returncode}:\n{r.stdout}\n{r.stderr}")
    return r


def tree(folder):
    """Every file, link and folder under a folder, relative to it (folders end in a slash)."""
    found = set()
    for parent, dirs, files in os.walk(folder):
        rel = os.path.relpath(parent, folder)
        for d in dirs:
            found.add(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.add(os.path.normpath(os.path.join(rel, f)))
    return found


def files_only(paths):
    return {p for p in paths if not p.endswith("/")}


FACTORY_PRESETS = ("TARNWICK", "NO-INPUT MIXER", "PT2399")


def expected_files(bin_dir, vst3_dir, lv2_dir, clap_dir, share_dir, vst3_presets_dir=None):
    """What the product installs, whatever the layout. The VST3 and LV2 bundles hold more than
    this (the checks below find their binaries); these are the files a host or desktop opens by
    name. The CLAP plug-in is the one file. VST3 hosts find the presets under the vendor's and the
    plug-in's names, in the system's share/vst3/presets or a user's ~/.vst3/presets."""
    vst3_presets_dir = vst3_presets_dir or f"{share_dir}/vst3/presets"
    files = {
        *(f"{vst3_presets_dir}/TARNWICK/TARNWICK/{name}.vstpreset" for name in FACTORY_PRESETS),
        f"{lv2_dir}/TARNWICK.lv2/presets.ttl",
        f"{bin_dir}/tarnwick", f"{bin_dir}/tarnwick-render",
        f"{vst3_dir}/TARNWICK.vst3/Contents/x86_64-linux/TARNWICK.so",
        f"{lv2_dir}/TARNWICK.lv2/libTARNWICK.so", f"{lv2_dir}/TARNWICK.lv2/manifest.ttl", f"{lv2_dir}/TARNWICK.lv2/dsp.ttl",
        f"{clap_dir}/TARNWICK.clap",
        f"{share_dir}/applications/tarnwick.desktop",
        f"{share_dir}/icons/hicolor/scalable/apps/tarnwick.svg",
        f"{share_dir}/man/man1/tarnwick.1.gz", f"{share_dir}/man/man1/tarnwick-render.1.gz",
        f"{share_dir}/doc/tarnwick/copyright", f"{share_dir}/doc/tarnwick/changelog.gz",
    }
    files |= {f"{share_dir}/icons/hicolor/{n}x{n}/apps/tarnwick.png" for n in ICON_SIZES}
    return files


def install_script(*args, home, path=None):
    env = dict(os.environ, HOME=home, TARNWICK_BUILD_DIR=BUILD, PATH=path or "/usr/local/bin:/usr/bin:/bin")
    return run([os.path.join(SOURCE, "scripts", "install.sh"), "--no-build", *args], env=env)


def host_test(vst3_bundle, lv2_bundle, check=True):
    """The project's own plug-in host, opening the given bundles instead of the built ones."""
    env = dict(os.environ, TARNWICK_TEST_VST3_BUNDLE=vst3_bundle, TARNWICK_TEST_LV2_BUNDLE=lv2_bundle)
    return run([HOST_TESTS, "--gtest_filter=Formats/PluginHost.*"], env=env, check=check)


class Checks(unittest.TestCase):
    def assertDesktopEntry(self, entry, icon_theme):
        run(["desktop-file-validate", entry])
        with open(entry) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(fields["Name"], "TARNWICK")
        self.assertEqual(fields["Exec"], "tarnwick")
        self.assertEqual(fields["Type"], "Application")
        self.assertTrue({"Audio", "AudioVideo"} <= set(fields["Categories"].strip(";").split(";")), fields["Categories"])
        for n in ICON_SIZES:
            self.assertTrue(os.path.isfile(f"{icon_theme}/{n}x{n}/apps/{fields['Icon']}.png"), n)

    def assertLv2HostsFindIt(self, lv2_dir):
        env = dict(os.environ, LV2_PATH=lv2_dir)
        self.assertEqual(run(["lv2ls"], env=env).stdout.split(), [LV2_URI])
        info = run(["lv2info", LV2_URI], env=env).stdout
        ports = re.findall(r"^\tPort (\d+):\n((?:\t\t.*\n)+)", info, re.M)
        audio = [body for _, body in ports if "lv2core#AudioPort" in body]
        self.assertEqual(sum("lv2core#InputPort" in body for body in audio), 2, info)
        self.assertEqual(sum("lv2core#OutputPort" in body for body in audio), 2, info)

    def assertHostsOpen(self, vst3_dir, lv2_dir, clap_dir):
        out = host_test(f"{vst3_dir}/TARNWICK.vst3", f"{lv2_dir}/TARNWICK.lv2").stdout
        self.assertIn("PASSED", out)
        self.assertRegex(out, r"\[  PASSED  \] [1-9]\d* test")
        clap = f"{clap_dir}/TARNWICK.clap"
        # Loaded, not run: 0644 like the other plug-in binaries.
        self.assertEqual(stat.S_IMODE(os.stat(clap).st_mode), 0o644)
        # That it loads where it was put; what a host learns of it is clap_qtractor_scan's to check.
        scan = qtractor_scan.scan(clap)
        self.assertEqual(scan.returncode, 0, scan.report())
        self.assertEqual([(e.name, e.path, e.audio_ins, e.audio_outs) for e in scan.entries],
                         [("TARNWICK", clap, 2, 2)], scan.report())


class UserInstall(Checks):
    """scripts/install.sh with no arguments, into a home folder that already holds a plug-in
    and a program of someone else's, with ~/.local/bin not on PATH."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tarnwick-install-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        for foreign in (".vst3/Other.vst3/Contents/x86_64-linux/Other.so", ".lv2/Other.lv2/manifest.ttl",
                        ".clap/Other.clap", ".local/bin/other-tool", ".local/share/applications/other.desktop"):
            os.makedirs(os.path.dirname(os.path.join(self.home, foreign)), exist_ok=True)
            open(os.path.join(self.home, foreign), "w").close()
        self.before = tree(self.home)

    def test_installs_where_hosts_and_desktops_look_and_uninstalls_to_the_folder_it_found(self):
        h = self.home
        first = install_script(home=h)
        # Installing again replaces the first install rather than adding to it.
        again = install_script(home=h)
        for out in (first.stdout, again.stdout):
            self.assertEqual(out.count(f"{h}/.local/bin is not on your PATH"), 1, out)

        installed = files_only(tree(h) - self.before)
        expected = expected_files(".local/bin", ".vst3", ".lv2", ".clap", ".local/share", ".vst3/presets")
        self.assertLessEqual(expected, installed)
        self.assertEqual({p.split("/")[0] for p in installed}, {".local", ".vst3", ".lv2", ".clap"})
        self.assertEqual({p for p in installed if p.startswith(".clap/")}, {".clap/TARNWICK.clap"})
        self.assertEqual({p for p in installed if p.startswith(".local/")} - expected,
                         {".local/share/tarnwick/installed-files"})
        for program in ("tarnwick", "tarnwick-render"):
            self.assertTrue(os.stat(f"{h}/.local/bin/{program}").st_mode & stat.S_IXUSR, program)
        run([f"{h}/.local/bin/tarnwick-render", "--list-params"])

        self.assertDesktopEntry(f"{h}/.local/share/applications/tarnwick.desktop", f"{h}/.local/share/icons/hicolor")
        self.assertLv2HostsFindIt(f"{h}/.lv2")
        self.assertHostsOpen(f"{h}/.vst3", f"{h}/.lv2", f"{h}/.clap")

        note = install_script("--uninstall", home=h).stdout
        self.assertIn("removed", note)
        self.assertEqual(tree(h), self.before)
        # What a host finds there now is nothing of ours.
        self.assertNotEqual(host_test(f"{h}/.vst3/TARNWICK.vst3", f"{h}/.lv2/TARNWICK.lv2", check=False).returncode, 0)
        self.assertIn("not installed", install_script("--uninstall", home=h).stdout)

    def test_says_nothing_about_path_when_the_programs_are_on_it(self):
        out = install_script(home=self.home, path=f"/usr/bin:/bin:{self.home}/.local/bin").stdout
        self.addCleanup(install_script, "--uninstall", home=self.home)
        self.assertNotIn("PATH", out)


class PrefixInstall(Checks):
    """scripts/install.sh --prefix DIR into a folder that does not exist yet, compared with what
    `cmake --install` puts in another."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tarnwick-install-prefix-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home)

    def test_installs_the_system_layout_the_install_rules_name_and_uninstalls_all_of_it(self):
        prefix = os.path.join(self.scratch, "usr")
        install_script("--prefix", prefix, home=self.home)
        installed = files_only(tree(prefix))
        self.assertLessEqual(expected_files("bin", "lib/vst3", "lib/lv2", "lib/clap", "share"), installed)
        self.assertEqual({p.split("/")[0] for p in installed}, {"bin", "lib", "share"})
        self.assertEqual({p.split("/")[1] for p in installed if p.startswith("lib/")}, {"vst3", "lv2", "clap"})

        by_cmake = os.path.join(self.scratch, "by-cmake")
        run(["cmake", "--install", BUILD, "--prefix", by_cmake])
        self.assertEqual(installed - {"share/tarnwick/installed-files"}, files_only(tree(by_cmake)))

        self.assertDesktopEntry(f"{prefix}/share/applications/tarnwick.desktop", f"{prefix}/share/icons/hicolor")
        self.assertLv2HostsFindIt(f"{prefix}/lib/lv2")
        self.assertHostsOpen(f"{prefix}/lib/vst3", f"{prefix}/lib/lv2", f"{prefix}/lib/clap")
        self.assertEqual(tree(self.home), set(), "a prefix install writes nothing in the home folder")

        install_script("--uninstall", "--prefix", prefix, home=self.home)
        self.assertFalse(os.path.exists(prefix), tree(prefix) if os.path.exists(prefix) else "")

    def test_uninstall_keeps_what_others_put_in_its_folders(self):
        prefix = os.path.join(self.scratch, "local")
        install_script("--prefix", prefix, home=self.home)
        other = os.path.join(prefix, "lib", "lv2", "Other.lv2", "manifest.ttl")
        os.makedirs(os.path.dirname(other))
        open(other, "w").close()
        install_script("--uninstall", "--prefix", prefix, home=self.home)
        self.assertEqual(tree(prefix), {"lib/", "lib/lv2/", "lib/lv2/Other.lv2/", "lib/lv2/Other.lv2/manifest.ttl"})


class DebianPackage(unittest.TestCase):
    """scripts/package.sh's .deb, read with dpkg-deb and never installed."""

    @classmethod
    def setUpClass(cls):
        for old in os.listdir(BUILD):
            if re.fullmatch(r"tarnwick_.*\.deb", old):
                os.remove(os.path.join(BUILD, old))
        env = dict(os.environ, TARNWICK_BUILD_DIR=BUILD)
        run([os.path.join(SOURCE, "scripts", "package.sh"), "--no-build", "--no-lintian"], env=env)
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
            cls.version = re.search(r"project\(TARNWICK VERSION ([0-9.]+)", f.read()).group(1)
        cls.deb = os.path.join(BUILD, f"tarnwick_{cls.version}_amd64.deb")

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_holds_the_system_layout_under_usr(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        # The path is the sixth field, and may hold spaces ("NO-INPUT MIXER.vstpreset").
        files = {line.split(None, 5)[5][len("./usr/"):] for line in listing if not line.startswith("d")}
        self.assertLessEqual(expected_files("bin", "lib/vst3", "lib/lv2", "lib/clap", "share"), files)
        staged = tempfile.mkdtemp(prefix="tarnwick-deb-")
        self.addCleanup(shutil.rmtree, staged, ignore_errors=True)
        run(["cmake", "--install", BUILD, "--prefix", staged])
        self.assertEqual(files, files_only(tree(staged)), "the package holds what the install rules name")
        for line in listing:
            if not line.endswith(" ./"):
                self.assertRegex(line, r"^\S+ root/root .* \./usr/")
        self.assertRegex("\n".join(listing), r"-rwxr-xr-x root/root .* \./usr/bin/tarnwick\n")
        self.assertRegex("\n".join(listing), r"-rw-r--r-- root/root .* \./usr/lib/clap/TARNWICK\.clap(\n|$)")

    def test_has_no_maintainer_scripts(self):
        # Nothing to set up or tear down: no library for ldconfig (the CLAP plug-in right below
        # /usr/lib is none), no services, no alternatives.
        control = run(["dpkg-deb", "--info", self.deb]).stdout
        self.assertNotRegex(control, r"\b(preinst|postinst|prerm|postrm)\b", control)

    def test_binaries_are_stripped(self):
        unpacked = tempfile.mkdtemp(prefix="tarnwick-deb-")
        self.addCleanup(shutil.rmtree, unpacked, ignore_errors=True)
        run(["dpkg-deb", "-x", self.deb, unpacked])
        for binary in ("bin/tarnwick", "bin/tarnwick-render", "lib/vst3/TARNWICK.vst3/Contents/x86_64-linux/TARNWICK.so",
                       "lib/lv2/TARNWICK.lv2/libTARNWICK.so", "lib/clap/TARNWICK.clap"):
            with self.subTest(binary):
                sections = run(["readelf", "--section-headers", "--wide", f"{unpacked}/usr/{binary}"]).stdout
                self.assertNotRegex(sections, r"\] \.(symtab|debug_\w+) ")

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "tarnwick")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(self.field("Section"), "sound")
        self.assertRegex(self.field("Maintainer"), r"^.+ <[^ ]+@[^ ]+>$")
        self.assertTrue(self.field("Description").startswith("echo effect"))
        # The change log shipped with it names the same version, so a release cannot forget it.
        with open(os.path.join(SOURCE, "resources", "changelog")) as f:
            self.assertEqual(re.match(r"tarnwick \(([^)]+)\)", f.readline()).group(1), self.version)

    def test_depends_are_the_run_time_libraries_the_binaries_link(self):
        depends = [re.match(r"[a-z0-9.+-]+", alt.strip()).group(0)
                   for dep in self.field("Depends").split(",") for alt in dep.split("|")]
        self.assertIn("libc6", depends)
        self.assertIn("libstdc++6", depends)
        with open(os.path.join(SOURCE, "scripts", "setup.sh")) as f:
            build_packages = set(re.search(r"packages=\(\n(.*?)\n\)", f.read(), re.S).group(1).split())
        for name in depends:
            self.assertFalse(name.endswith("-dev"), name)
            self.assertNotIn(name, build_packages)


def main():
    global SOURCE, BUILD, HOST_TESTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--host-tests", required=True)
    args, rest = parser.parse_known_args()
    SOURCE, BUILD, HOST_TESTS = (os.path.abspath(p) for p in (args.source, args.build, args.host_tests))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
