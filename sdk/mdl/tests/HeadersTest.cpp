// The SDK headers the stand-in is built against, on their own: IDs as written in their
// textual form packed as the SDK packs them, and the reference counting of
// Interface_implement and Handle.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <mi/mdl_sdk.h>
#include <mi/neuraylib/imdl_distiller_api.h>

namespace {

using mi::base::Uuid;

// Parses "{AAAAAAAA-BBBB-CCCC-DDEE-FFGGHHIIJJKK}" into the four words as the SDK packs the
// eleven numbers: A; B | C << 16; DD | EE << 8 | FF << 16 | GG << 24; HH | II << 8 | ...
Uuid ParseUuid(const std::string& text) {
    // EXPECT_EQ does not stop the function, so after a failed parse the code below still runs;
    // starting every number at zero keeps the words defined then.
    unsigned a = 0, b = 0, c = 0, bytes[8] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &bytes[0], &bytes[1],
                          &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]),
              11)
        << text;
    // Packs four bytes with the first one lowest: BD, 9C, 15, 3F become 0x3F159CBD. The bytes are
    // unsigned, so shifting one of 0x80 or more by 24 cannot overflow a sign bit.
    auto word = [&](int first) {
        return bytes[first] | bytes[first + 1] << 8 | bytes[first + 2] << 16 | bytes[first + 3] << 24;
    };
    // The second 16-bit group goes into the high half: 6D30 and 43BC give 0x43BC6D30.
    return Uuid{a, b | c << 16, word(0), word(4)};
}

TEST(InterfaceIds, MatchTheirTextualForm) {
    struct Case {
        Uuid declared;
        const char* text;
    } const cases[] = {
        {mi::neuraylib::INeuray::IID(), "{D075E1BD-6D30-43BC-BD9C-153F3C30C2CE}"},
        {mi::neuraylib::IVersion::IID(), "{E8F929DF-6C1E-4ED5-A617-29A60B12DB48}"},
        {mi::base::ILogger::IID(), "{4AFBF19A-5FB7-4422-AE4B-2513062C305F}"},
        {mi::neuraylib::IMdl_compiler::IID(), "{8FFF0A2D-7DF7-4552-92F7-361D31C63008}"},
        {mi::neuraylib::IDatabase::IID(), "{814AE637-DE35-4870-8E5B-7E289D30FB82}"},
        {mi::neuraylib::IMdl_factory::IID(), "{BA936279-4B71-42A4-9537-986997B34772}"},
        {mi::neuraylib::IModule::IID(), "{E283B0EE-712B-4BDB-A213-32777A98F9A6}"},
        {mi::neuraylib::IMaterial_definition::IID(), "{73753E3D-62E4-41A7-A8F5-37EBDAD901D9}"},
        {mi::neuraylib::IMdl_distiller_api::IID(), "{074709EF-11B0-4196-821C-AB641AA250DB}"},
        {mi::neuraylib::IImage_api::IID(), "{4C25A4F0-2BAC-4CE6-B0AB-4D94BFFD97A5}"},
        {mi::IData::IID(), "{2E5F84BC-783A-4551-9FCA-722FB838C47C}"},
        {mi::IColor::IID(), "{10A52754-A1C7-454C-8A0B-56D4D4DC6218}"},
        {mi::IFloat32_3::IID(), "{4BEBD304-311A-402B-99AE-6D51422C98C4}"},
        {mi::IFloat32::IID(), "{D12231D8-9D61-4FA1-B6CA-DC2AB27E54BD}"},
        {mi::IBoolean::IID(), "{121441C4-DF23-44F7-BB34-D6A824666F84}"},
    };
    // A mismatch is not fatal, so one run reports every differing ID, each labelled with its text.
    for (const Case& c : cases) {
        EXPECT_EQ(c.declared, ParseUuid(c.text)) << c.text;
    }
    EXPECT_EQ(mi::base::IInterface::IID(), (Uuid{0, 0, 0, 0}));
}

TEST(InterfaceIds, DerivedInterfacesAnswerTheirAncestors) {
    EXPECT_TRUE(mi::IFloat32::compare_iid(mi::INumber::IID()));
    EXPECT_TRUE(mi::IFloat32::compare_iid(mi::IData::IID()));
    EXPECT_TRUE(mi::IFloat32::compare_iid(mi::base::IInterface::IID()));
    EXPECT_FALSE(mi::IFloat32::compare_iid(mi::IBoolean::IID()));
    // The relation runs one way: a derived interface answers to its ancestor's ID, but the
    // ancestor does not answer to the derived one.
    EXPECT_FALSE(mi::IData::compare_iid(mi::IFloat32::IID()));
}

// The count of references on `object`, read through the counting operations themselves.
mi::Uint32 ReferenceCount(const mi::base::IInterface* object) {
    // The retain must come first. It keeps the count above zero, so the release cannot delete the
    // object, and the value returned is the count from before the call. The caller must hold a
    // live reference.
    object->retain();
    return object->release();
}

// A logger that counts its own destruction, to see references released exactly.
class CountingLogger : public mi::base::Interface_implement<mi::base::ILogger> {
public:
    // The counter is borrowed and written from the destructor, so it has to outlive the logger.
    explicit CountingLogger(int* destroyed) : m_destroyed(destroyed) {}
    void message(mi::base::Message_severity, const char*, const mi::base::Message_details&,
                 const char*) override {}
    void message(mi::base::Message_severity level, const char* category, const char* text) override {
        message(level, category, mi::base::Message_details{}, text);
    }

private:
    // Being private, it stops outside code from deleting a logger or placing one on the stack;
    // destruction comes through the release that drops the count to zero.
    ~CountingLogger() override { ++*m_destroyed; }
    int* m_destroyed;
};

TEST(InterfaceImplement, CountsQueriesAndDeletesAtZero) {
    int destroyed = 0;
    // A new object starts with a count of one, which this raw pointer holds until the explicit
    // release below.
    auto* logger = new CountingLogger(&destroyed);
    EXPECT_EQ(logger->get_iid(), mi::base::ILogger::IID());
    // A successful query adds a reference that the caller must release, hence the count of two.
    mi::base::IInterface* root = logger->get_interface(mi::base::IInterface::IID());
    ASSERT_EQ(root, static_cast<mi::base::IInterface*>(logger));
    EXPECT_EQ(ReferenceCount(logger), 2u);
    // A query for an unsupported interface returns null and leaves the count alone, so there is
    // nothing to release.
    EXPECT_EQ(logger->get_interface(mi::IData::IID()), nullptr);
    EXPECT_EQ(ReferenceCount(logger), 2u);
    EXPECT_EQ(root->release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // This drops the last reference and the pointer dangles afterwards; only the local counter may
    // still be read.
    EXPECT_EQ(logger->release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(Handle, OwnsOneReferenceThroughCopyMoveAndQuery) {
    int destroyed = 0;
    {
        // The handle takes over the initial reference without retaining again, while the copy on
        // the next line adds its own.
        mi::base::Handle<mi::base::ILogger> first(new CountingLogger(&destroyed));
        mi::base::Handle<mi::base::ILogger> copy = first;
        // A plain observer that holds no reference, so it does not disturb the counts being
        // checked.
        auto* raw = static_cast<CountingLogger*>(first.get());
        EXPECT_EQ(ReferenceCount(raw), 2u);
        // Moving hands the reference over: the source ends up empty and the count stays at two.
        mi::base::Handle<mi::base::ILogger> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(ReferenceCount(raw), 2u);
        // The handle returned owns the reference the query added, making three: first, moved and
        // root.
        mi::base::Handle<const mi::base::IInterface> root =
            first.get_interface<const mi::base::IInterface>();
        ASSERT_TRUE(root);
        EXPECT_EQ(ReferenceCount(raw), 3u);
        EXPECT_FALSE(first.get_interface<mi::IData>());
        moved.reset();
        root.reset();
        EXPECT_EQ(ReferenceCount(raw), 1u);
        // Unlike the constructor, this retains before wrapping. Without that, two handles would
        // each release the same single reference.
        auto shared = mi::base::make_handle_dup(first.get());
        EXPECT_EQ(ReferenceCount(raw), 2u);
    }
    // The inner scope has ended, so shared and first have released the last two references;
    // exactly one means neither a leak nor a double delete.
    EXPECT_EQ(destroyed, 1);
}

TEST(MessageSeverity, ForceValueReadsMinusOneAsSigned) {
    EXPECT_EQ(static_cast<mi::Sint32>(mi::base::MESSAGE_SEVERITY_FORCE_32_BIT), -1);
    EXPECT_EQ(sizeof(mi::base::Message_severity), 4u);
    // No initialiser is given, so the checks below read the defaults the type itself sets.
    const mi::base::Message_details details;
    EXPECT_EQ(details.host_id, 0u);
    EXPECT_EQ(details.device_id, -1);
}

}  // namespace
