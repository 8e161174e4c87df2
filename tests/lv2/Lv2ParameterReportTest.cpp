// The LV2 plug-in's side of the parameter conversation, run block by block through lilv the way a
// host's audio thread does: which values it reports on its control output, and when. Counting
// versions of the C allocation functions sit in front of the C library's, so a block that touches
// the heap anywhere in the plug-in (the wrapper's reports included) fails the test.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "../support/AllocationCounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

using tarnwick::test::allocations;
using tarnwick::test::countingThisThread;

namespace
{
// Runs the function with the calling thread's allocations counted; returns how many there were.
template <typename Fn>
int allocationsDuring (Fn&& fn)
{
    // The count is reset before counting starts so nothing from an earlier block or test carries
    // over. The flag is thread_local, so allocations made by any other thread are never counted.
    allocations = 0;
    countingThisThread = true;
    fn();
    // Counting is switched off before returning, so the caller's own later allocations, such as
    // runBlock's parsing, stay out of the count.
    countingThisThread = false;
    return allocations.load();
}

constexpr const char* pluginUri = "urn:tarnwick:tarnwick";
// Every parameter's property URI is the plug-in URI, a colon and the parameter ID, e.g.
// "urn:tarnwick:tarnwick:RPIN6". parameter() adds this prefix and runBlock strips it.
const std::string parameterPrefix = std::string (pluginUri) + ":";
// Used as the frame count of every run, as the maxBlockLength option given at instantiation, and
// as the length of each audio buffer, so all three always agree.
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

// The value each of the twelve parameters is expected to be reported at while nothing has changed
// it. Tests copy the map and override single entries.
const std::map<std::string, float> ttlDefaults {
    { "INPUT_LEVEL", 0.0f }, { "DRY_LEVEL", 0.0f }, { "WET_LEVEL", 0.0f }, { "RPIN6", 10.0f },
    { "FEEDBACK_HPF", 10.0f }, { "FEEDBACK", 0.0f }, { "OVERSAMPLE", 4.0f }, { "C3", 100.0f },
    { "C6", 100.0f }, { "BRIGHTNESS", 0.0f }, { "BOOST_ACTIVATED", 0.0f }, { "PASSTHROUGH", 0.0f }
};

// A minimal host URID map that hands out IDs 1, 2, 3… in first-seen order, so ID n is always
// uris[n - 1]. ID 0 is never given, which LV2 reserves to mean no URID.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        // ids.size() is read before the insert, so the first URI gets 1. emplace leaves an
        // existing entry alone, so a URI mapped again keeps its first ID and nothing is appended.
        const auto [it, inserted] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        if (inserted)
            uris.push_back (uri);
        return it->second;
    }

    // Precondition: id must be one this map returned. There is no range check.
    const std::string& unmap (LV2_URID id) const { return uris[id - 1]; }

    // The handle is this object, so the UridMap must stay at one address for as long as the
    // plug-in or the forge hold the feature.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// One instance of the built plug-in with every port connected, and an atom forge for the host's
// messages to it.
class Lv2ParameterReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* bundle = std::getenv ("TARNWICK_LV2_BUNDLE");
        // A failed ASSERT only returns from SetUp; TearDown still runs, which is why it checks
        // instance for null.
        ASSERT_NE (bundle, nullptr) << "set TARNWICK_LV2_BUNDLE to the built TARNWICK.lv2";

        world = lilv_world_new();
        // The trailing slash is added because lilv expects a bundle URI to end in one.
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (std::string (bundle) + "/").c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);

        auto* uri = lilv_new_uri (world, pluginUri);
        // This is null if the loaded bundle has no plug-in with this URI.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr);

        // maxBlock and options live on the stack, so they only have to last through
        // lilv_plugin_instantiate below.
        const int32_t maxBlock = blockSize;
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
              urids.map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, (void*) options };
        // This promises the plug-in that no run exceeds maxBlockLength frames; runBlock always
        // runs exactly blockSize frames.
        const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        ASSERT_NE (instance, nullptr);

        // The forge uses the same map as the plug-in, so forge.Object, forge.URID and forge.Float
        // carry the URIDs the plug-in sees.
        lv2_atom_forge_init (&forge, &urids.feature);
        // Ports are connected before activation. connectPorts also opens the first input sequence,
        // so messages forged before the first runBlock land in it.
        connectPorts();
        lilv_instance_activate (instance);
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        lilv_world_free (world);
    }

    void connectPorts()
    {
        // Ports are matched by symbol. Every port not named here shares one of the four audio
        // buffers by index modulo 4, e.g. ports 1 and 5 get the same buffer.
        for (uint32_t i = 0, n = lilv_plugin_get_num_ports (plugin); i < n; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (symbol == "in")
                lilv_instance_connect_port (instance, i, input.data());
            else if (symbol == "out")
                lilv_instance_connect_port (instance, i, output.data());
            else if (symbol == "enabled")
                lilv_instance_connect_port (instance, i, &enabled);
            else if (symbol == "freeWheeling")
                lilv_instance_connect_port (instance, i, &freeWheeling);
            else if (symbol == "latency")
                lilv_instance_connect_port (instance, i, &latency);
            else
                lilv_instance_connect_port (instance, i, audio[i % audio.size()].data());
        }

        startInput();
    }

    // Host side of one block: the messages forged since the last run go in, what the plug-in
    // wrote comes back as property ID -> value of each patch:Set, in order.
    std::vector<std::pair<std::string, float>> runBlock()
    {
        // Each block the output starts as an empty Chunk whose size is the writable capacity: 4096
        // × 8 − 8 = 32760 bytes. This tells the plug-in how much it may write.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (output.size() * sizeof (output[0]) - sizeof (LV2_Atom));

        // Closes the sequence opened by startInput, so its size covers every message forged since.
        // This has to happen before run.
        lv2_atom_forge_pop (&forge, &sequenceFrame);
        // Only run() is counted; the event parsing below allocates freely.
        EXPECT_EQ (allocationsDuring ([this] { lilv_instance_run (instance, blockSize); }), 0)
            << "the plug-in allocated in run()";
        // Restarts the forge at the start of the input buffer right after the run, so the next
        // messages form a fresh sequence over the old one.
        startInput();

        std::vector<std::pair<std::string, float>> told;

        // Events other than Objects, and Objects other than patch:Set, are skipped and never reach
        // the result.
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != forge.Object)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != urids.map (LV2_PATCH__Set))
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property,
                                         urids.map (LV2_PATCH__value), &value, 0);

            EXPECT_TRUE (property != nullptr && property->type == forge.URID);
            EXPECT_TRUE (value != nullptr && value->type == forge.Float);

            if (property == nullptr || value == nullptr)
                continue;

            auto id = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            // rfind with position 0 is a starts-with test. substr then drops the prefix, turning
            // "urn:tarnwick:tarnwick:RPIN6" into "RPIN6".
            EXPECT_EQ (id.rfind (parameterPrefix, 0), 0u) << id;
            told.emplace_back (id.substr (parameterPrefix.size()), reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }

        return told;
    }

    // Each parameter reported at most once per block, and exactly the expected ones, at their values.
    static ::testing::AssertionResult reports (const std::vector<std::pair<std::string, float>>& told,
                                               const std::map<std::string, float>& expected)
    {
        // The map keeps one entry per ID, so a map smaller than the list means some ID came twice
        // in the same block.
        const std::map<std::string, float> byId (told.begin(), told.end());

        if (byId.size() != told.size())
            return ::testing::AssertionFailure() << "a parameter was reported twice in one block";

        std::string differences;

        // The tolerance is relative with a floor: 1e-4 × max(1, |expected|). For 42.5 a difference
        // up to 0.00425 passes; for 0 a difference up to 0.0001 passes.
        for (const auto& [id, value] : expected)
            if (const auto it = byId.find (id); it == byId.end())
                differences += " " + id + " missing;";
            else if (std::abs (it->second - value) > 1.0e-4f * std::max (1.0f, std::abs (value)))
                differences += " " + id + " = " + std::to_string (it->second) + ", not " + std::to_string (value) + ";";

        // Any reported ID missing from expected fails, so an empty expected map requires an empty
        // report.
        for (const auto& [id, value] : byId)
            if (expected.count (id) == 0)
                differences += " " + id + " = " + std::to_string (value) + " unasked;";

        if (differences.empty())
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << differences;
    }

    void startInput()
    {
        // The forge writes into the same buffer connected to the "in" port (4096 × 8 = 32768
        // bytes), so whatever is forged is exactly what run() reads.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (input[0]));
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    LV2_URID parameter (const std::string& id) { return urids.map ((parameterPrefix + id).c_str()); }

    // Forges a patch:Get at frame 0. The subject and property keys are added only when given, so
    // the defaults produce a bare Get.
    void sendGet (const char* propertyId = nullptr, LV2_URID subject = 0)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));

        if (subject != 0)
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
            lv2_atom_forge_urid (&forge, subject);
        }

        if (propertyId != nullptr)
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, parameter (propertyId));
        }

        lv2_atom_forge_pop (&forge, &frame);
    }

    // Forges a patch:Set at frame 0 with the prefixed parameter URID as property and a Float
    // value.
    void sendSet (const char* propertyId, float value)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, parameter (propertyId));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    }

    // Restores a state through the plug-in's state interface, as a host loading a session does.
    void restoreState (const std::string& stateText)
    {
        const auto* iface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        ASSERT_NE (iface, nullptr);

        // The retrieve lambda captures nothing, so it can convert to the C function pointer
        // restore needs. The map and text reach it through the handle instead.
        struct Source { UridMap& urids; const std::string& text; } source { urids, stateText };

        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            auto& s = *static_cast<Source*> (handle);

            // Only the key pluginUri + ":StateString" is answered; for any other key the lambda
            // returns null, reporting the key as absent.
            if (s.urids.unmap (key) != std::string (pluginUri) + ":StateString")
                return nullptr;

            *size = s.text.size() + 1;
            *type = s.urids.map (LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // The size given includes the terminating NUL, hence the + 1 above.
            return s.text.c_str();
        };

        // Called with flags 0 and no features.
        ASSERT_EQ (iface->restore (lilv_instance_get_handle (instance), retrieve, &source, 0, nullptr),
                   LV2_STATE_SUCCESS);
    }

    // The state the plug-in stores, as the host would keep it.
    std::string storeState()
    {
        const auto* iface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        std::string text;

        const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t,
                               uint32_t) -> LV2_State_Status
        {
            // size − 1 drops the stored string's terminating NUL. Key and type are ignored, so if
            // several values were stored, the last one replaces the others.
            static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size - 1);
            return LV2_STATE_SUCCESS;
        };

        iface->save (lilv_instance_get_handle (instance), store, &text, 0, nullptr);
        return text;
    }

    // The plug-in and the forge hold pointers into urids. TearDown frees the instance before the
    // fixture, and with it urids, is destroyed.
    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
    // uint64_t elements keep both atom buffers 8-byte aligned, as atoms require. Each is 32768
    // bytes.
    std::vector<uint64_t> input = std::vector<uint64_t> (4096), output = std::vector<uint64_t> (4096);
    std::array<std::array<float, blockSize>, 4> audio {};
    // The plug-in runs enabled and not free-wheeling.
    float enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
};

TEST (Lv2AllocationCounter, SeesAnAllocation)
{
    // Covers both a direct malloc and operator new. The 100-character string exceeds the usual
    // small-string buffer, so it also reaches the heap.
    EXPECT_GT (allocationsDuring ([] { std::free (std::malloc (16)); std::make_unique<std::string> (100, 'x'); }), 0);
}

TEST_F (Lv2ParameterReportTest, FirstBlockReportsEveryParameterAtItsTtlDefaultThenFallsSilent)
{
    // With no messages sent, the first block is expected to report every parameter and the second
    // to report nothing.
    EXPECT_TRUE (reports (runBlock(), ttlDefaults));
    EXPECT_TRUE (runBlock().empty());
}

TEST_F (Lv2ParameterReportTest, AnswersPatchGetForOneParameterOrAll)
{
    // Consumes the initial full report, so each later block shows only the answer to that case's
    // Get.
    runBlock();

    struct Case { const char* property; LV2_URID subject; std::map<std::string, float> expected; };
    // The last two cases, an unknown parameter and another plug-in's subject, must produce an
    // empty report.
    const Case cases[] {
        { "RPIN6", 0, { { "RPIN6", 10.0f } } },
        { "OVERSAMPLE", urids.map (pluginUri), { { "OVERSAMPLE", 4.0f } } },
        { nullptr, 0, ttlDefaults },
        { nullptr, urids.map (pluginUri), ttlDefaults },
        { "NO_SUCH_PARAMETER", 0, {} },
        { nullptr, urids.map ("urn:some:other:plugin"), {} },
    };

    for (const auto& c : cases)
    {
        sendGet (c.property, c.subject);
        EXPECT_TRUE (reports (runBlock(), c.expected)) << (c.property != nullptr ? c.property : "(all)")
                                                      << " subject " << c.subject;
    }
}

TEST_F (Lv2ParameterReportTest, ValuesTheHostSetAreNotEchoedButAreReportedWhenAsked)
{
    runBlock();

    sendSet ("RPIN6", 42.5f);
    // A Set from the host must produce no report in its own block.
    EXPECT_TRUE (runBlock().empty());

    sendGet();
    auto expected = ttlDefaults;
    expected["RPIN6"] = 42.5f;
    EXPECT_TRUE (reports (runBlock(), expected));
}

TEST_F (Lv2ParameterReportTest, ARestoredStateIsReportedInFullOnTheNextBlock)
{
    runBlock();

    // A state saved with other values, as a host keeps it from an earlier session.
    sendSet ("RPIN6", 42.5f);
    sendSet ("BOOST_ACTIVATED", 1.0f);
    sendSet ("OVERSAMPLE", 2.0f);
    // Runs the Sets so the new values are in place before the state is stored.
    runBlock();
    const auto saved = storeState();
    ASSERT_FALSE (saved.empty());

    // Puts the defaults back, so the report after the restore can only show the saved values if
    // the restore applied them.
    sendSet ("RPIN6", 10.0f);
    sendSet ("BOOST_ACTIVATED", 0.0f);
    sendSet ("OVERSAMPLE", 4.0f);
    runBlock();

    restoreState (saved);
    auto expected = ttlDefaults;
    expected["RPIN6"] = 42.5f;
    expected["BOOST_ACTIVATED"] = 1.0f;
    expected["OVERSAMPLE"] = 2.0f;
    EXPECT_TRUE (reports (runBlock(), expected));
    // The full report happens once; the following block is silent again.
    EXPECT_TRUE (runBlock().empty());
}
} // namespace
