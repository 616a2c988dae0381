// Remote-control page groups and page ids, layout items and the desktop
// settings without the link: their member lists, reading with its defaults
// and refusals, their compact bytes written out by hand, the item lists,
// text replacement, and the fixed page id that stops the engine when the
// engine changes it.

#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/peer/Documents.h"

#include "zorva_core/DesktopSettings.h"
#include "zorva_core/DesktopSettingsClass.h"
#include "zorva_core/KnobUiItem.h"
#include "zorva_core/KnobUiItemClass.h"
#include "zorva_core/LabelUiItem.h"
#include "zorva_core/LabelUiItemClass.h"
#include "zorva_core/PluginRemoteControlsPageGroup.h"
#include "zorva_core/PluginRemoteControlsPageGroupClass.h"
#include "zorva_core/RemoteControlsPageGroup.h"
#include "zorva_core/RemoteControlsPageGroupClass.h"
#include "zorva_core/RemoteControlsPageId.h"
#include "zorva_core/RemoteControlsPageIdClass.h"
#include "zorva_core/RemoteControlsPresetPageGroupClass.h"
#include "zorva_core/UiGrid.h"
#include "zorva_core/UiGridClass.h"
#include "zorva_core/UiItemClass.h"
#include "zorva_core/XyUiItem.h"
#include "zorva_core/XyUiItemClass.h"
#include "zorva_core/XyUiItemPoint.h"
#include "zorva_core/XyUiItemPointClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using modeltests::makeAs;
using ostrel::core::ClassDefinition;
using ostrel::core::ModelObject;
using zrv::core::ZorvaCoreModule;
using zrv::core_test::core;
using zrv::core_test::ownRows;
using zrv::core_test::readAs;
using zrv::core_test::Row;

// Goes table by table and compares the rows a class declares itself with rows typed by hand. An
// empty table is a real check too: the knob item's {} fails as soon as that class gains a member
// of its own. A new member has to be entered here at its place in the order.
TEST(LayoutMembers, MatchTheTablesInTheirOrder)
{
    ZorvaCoreModule* m = core();
    const std::vector<std::pair<ClassDefinition*, std::vector<Row>>> tables = {
        {m->getRemoteControlsPageGroupClass(), {}},
        {m->getPluginRemoteControlsPageGroupClass(), {}},
        {m->getRemoteControlsPageIdClass(),
         {{"page_name", 7026, "string", false},
          {"page_index", 7027, "int32", false},
          {"is_preset_page", 7028, "bool", false}}},
        {m->getUiItemClass(), {}},
        {m->getKnobUiItemClass(), {}},
        {m->getLabelUiItemClass(), {{"text", 10313, "string", false}}},
        {m->getXyUiItemClass(), {{"points", 10322, "many strong xy_ui_item_point", false}}},
        {m->getXyUiItemPointClass(), {}},
        {m->getUiGridClass(), {{"has_items", 10323, "bool", false}, {"items", 10324, "many strong ui_item", false}}},
        {m->getDesktopSettingsClass(), {{"x", 17, "int64", false}, {"y", 18, "int64", false}}},
    };
    for (const auto& [cls, rows] : tables) {
        // The comparison below is one source line for all ten classes, so a failure needs the
        // class name to be traceable.
        SCOPED_TRACE(cls->getName().toStdString());
        EXPECT_EQ(ownRows(cls), rows);
    }
    // The tables hold only a class's own rows, so an empty table would still match if a class were
    // hung under another superclass. The inheritance is therefore checked separately.
    EXPECT_EQ(m->getPluginRemoteControlsPageGroupClass()->getSuperclass(), m->getRemoteControlsPageGroupClass());
    EXPECT_EQ(m->getRemoteControlsPresetPageGroupClass()->getSuperclass(), m->getRemoteControlsPageGroupClass());
    for (ClassDefinition* item :
         std::vector<ClassDefinition*>{m->getKnobUiItemClass(), m->getLabelUiItemClass(), m->getXyUiItemClass()})
        EXPECT_EQ(item->getSuperclass(), m->getUiItemClass());
}

// ---- reading -----------------------------------------------------------------

const char* const kPageId = R"js({ class : "zorva_core.remote_controls_page_id(1969)", data : { %s } })js";

// Puts the members in place of the first %s by plain text replacement, not by a printf call, so
// quotes and percent signs in them pass through untouched. The template must keep its %s: without
// it find gives npos and replace throws std::out_of_range.
std::string pageId(const std::string& members)
{
    std::string text = kPageId;
    text.replace(text.find("%s"), 2, members);
    return text;
}

TEST(LayoutReading, PageIdsAndGroupsReadAsTheirOwnClassesAndWriteBackUnchanged)
{
    // Asks only for a ModelObject, so the class named in the text decides what is made; the checks
    // after it then look at both the class definition and the C++ type.
    const auto group = readAs<ModelObject>(
        R"js({ class : "zorva_core.plugin_remote_controls_page_group(3492)", data : { "managed_object_ID(14)" : 4 } })js");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getClassDefinition(), core()->getPluginRemoteControlsPageGroupClass());
    EXPECT_NE(dynamic_cast<zrv::core::PluginRemoteControlsPageGroup*>(group.get()), nullptr);

    // The index and the flag differ from the 0 and false of a newly made page id, so a member that
    // was skipped in reading would show. The empty name has to be spelled out because page ids
    // have no optional members.
    const auto id = readAs<zrv::core::RemoteControlsPageId>(pageId(R"js("page_name(7026)" : "", "page_index(7027)" : -1,
            "is_preset_page(7028)" : true)js"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->getPageName().length(), 0);
    EXPECT_EQ(id->getPageIndex(), -1);
    EXPECT_TRUE(id->getIsPresetPage());
    // The written text is compared with a second writing of itself, not with the input, whose
    // spacing and line breaks are the test's own. Since such a comparison would also accept a
    // value that changed once and then stayed, the search for page_index -1 ties the text to the
    // original value.
    const std::string written = standin::toJSON(id.get());
    const auto again = readAs<zrv::core::RemoteControlsPageId>(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(standin::toJSON(again.get()), written);
    EXPECT_NE(written.find("\"page_index(7027)\" : -1"), std::string::npos) << written;
}

// Each case leaves out exactly the member named by its key and gives the other two, so the message
// can only be about that one. For page_index it must read "Required property page_index in class
// zorva_core.remote_controls_page_id not found".
TEST(LayoutReading, APageIdNeedsAllThreeOfItsMembers)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"page_name", R"js("page_index(7027)" : 0, "is_preset_page(7028)" : false)js"},
        {"page_index", R"js("page_name(7026)" : "A", "is_preset_page(7028)" : false)js"},
        {"is_preset_page", R"js("page_name(7026)" : "A", "page_index(7027)" : 0)js"},
    };
    for (const auto& [key, members] : cases) {
        SCOPED_TRACE(key);
        zrv::core_test::expectMissingMember(
            pageId(members), "Required property " + key + " in class zorva_core.remote_controls_page_id not found");
    }
}

// Leaves has_items out on purpose, and holds three different item classes in a fixed order that
// the tests address by index: knob 0, label 1, XY item 2 with two points.
const std::string kGrid = R"js({ class : "zorva_core.ui_grid(3448)", data : { "items(10324)" : [
    { class : "zorva_core.knob_ui_item(3443)", data : { } },
    { class : "zorva_core.label_ui_item(3444)", data : { "text(10313)" : "Cutoff" } },
    { class : "zorva_core.xy_ui_item(3447)", data : { "points(10322)" : [
        { class : "zorva_core.xy_ui_item_point(3445)", data : { } },
        { class : "zorva_core.xy_ui_item_point(3445)", data : { } } ] } } ] } })js";

TEST(LayoutReading, AGridReadsEachItemAsItsOwnClassInOrder)
{
    const auto grid = readAs<zrv::core::UiGrid>(kGrid);
    ASSERT_NE(grid, nullptr);
    // The list has three items and has_items is still false: the flag is a member with its own
    // default, not something worked out from the list.
    EXPECT_FALSE(grid->getHasItems());
    // Stops the test here on a wrong count, because the lines below index the items 0 to 2.
    ASSERT_EQ(grid->getItemCount(), 3u);
    EXPECT_NE(dynamic_cast<zrv::core::KnobUiItem*>(grid->getItem(0)), nullptr);
    auto* label = dynamic_cast<zrv::core::LabelUiItem*>(grid->getItem(1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText().toStdString(), "Cutoff");
    auto* xy = dynamic_cast<zrv::core::XyUiItem*>(grid->getItem(2));
    ASSERT_NE(xy, nullptr);
    ASSERT_EQ(xy->getPointCount(), 2u);
    // Reading must also link each child to its owner: a point belongs to its XY item, not to the
    // grid around it.
    EXPECT_EQ(xy->getPoint(1)->getParent(), xy);
    EXPECT_EQ(grid->getItem(0)->getParent(), grid.get());

    // An item of another grid is not in this one.
    const auto other = readAs<zrv::core::UiGrid>(kGrid);
    ASSERT_NE(other, nullptr);
    // The other grid's label has the same class and the same text "Cutoff", so the search goes by
    // identity and not by content. Not found is answered with the item count, here 3, and not with
    // -1.
    EXPECT_EQ(grid->indexOfItem(other->getItem(1)), 3u);
    EXPECT_EQ(grid->indexOfItem(label), 1u);

    // Missing members take their defaults.
    const auto bare = readAs<zrv::core::LabelUiItem>(R"js({ class : "zorva_core.label_ui_item(3444)", data : { } })js");
    // Unlike a page id, a label may leave its member out: the text is then empty and reading does
    // not throw.
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getText().length(), 0);
    const auto desktop =
        readAs<zrv::core::DesktopSettings>(R"js({ class : "zorva_core.desktop_settings(17)", data : { } })js");
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->getX(), 0);
    EXPECT_EQ(desktop->getY(), 0);
}

// Both misplaced classes are read without trouble at their right places in kGrid, so what is
// refused here is the list taking them, not the classes themselves.
TEST(LayoutReading, ListsTakeOnlyTheirOwnItemClasses)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a point among a grid's items",
         R"js({ class : "zorva_core.ui_grid(3448)", data : { "items(10324)" : [
             { class : "zorva_core.xy_ui_item_point(3445)", data : { } } ] } })js"},
        {"a knob among an XY item's points",
         R"js({ class : "zorva_core.xy_ui_item(3447)", data : { "points(10322)" : [
             { class : "zorva_core.knob_ui_item(3443)", data : { } } ] } })js"},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(standin::readJSON(json, zrv::core_test::testModel()), ostrel::core::UnexpectedObjectTypeException);
    }
    // The class is known by name and id, and its subclasses can be read, but it is abstract
    // itself, so reading must throw instead of making a bare item.
    EXPECT_THROW(
        standin::readJSON(R"js({ class : "zorva_core.ui_item(3446)", data : { } })js", zrv::core_test::testModel()),
        ostrel::core::CannotReadAbstractObjectException);
}

// ---- compact bytes -------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// Big-endian integers, one-byte bools and ASCII Strings (an int32 count of
// units, then the bytes), as the compact encoding writes them.
struct ByteBuilder {
    // Grows in the order of the calls. Each call returns a reference to the same builder, so a
    // chain begun on a temporary must copy this member out within the same statement.
    Bytes bytes;
    // The cast to uint32_t keeps the two's complement bits, so -1 is written as FF FF FF FF.
    ByteBuilder& i32(int32_t v) { return be(static_cast<uint32_t>(v), 4); }
    ByteBuilder& i64(int64_t v) { return be(static_cast<uint64_t>(v), 8); }
    ByteBuilder& boolean(bool v)
    {
        bytes.push_back(v ? 1 : 0);
        return *this;
    }
    // The count is the number of bytes, which equals the number of units only while the text is
    // ASCII. "Mix" becomes 00 00 00 03 4D 69 78.
    ByteBuilder& ascii(const std::string& s)
    {
        i32(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }

private:
    // Writes the low size bytes of v, highest first. For 1969 (0x7B1) and size 4 the shifts 24,
    // 16, 8 and 0 give 00 00 07 B1. The shift has to be signed, or it would never fall below 0 and
    // the loop would not end.
    ByteBuilder& be(uint64_t v, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(v >> shift));
        return *this;
    }
};

Bytes encode(ModelObject* object)
{
    Bytes bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

// Turns a reading error into a test failure that carries the message, and goes on. Callers cast
// the result and assert that it is not null, and they keep the returned pointer in a variable
// because the cast one does not own the object.
SmartPtr<ModelObject> decode(ClassDefinition* cls, const Bytes& bytes)
{
    SmartPtr<ModelObject> out;
    try {
        cls->readObjectFromBytes(out, bytes, ostrel::core::ReadOptions::DEFAULT);
    } catch (const base::core::Exception& e) {
        ADD_FAILURE() << e.getMessage().toStdString();
    }
    return out;
}

// The default options leave the optional managed_object_ID out: the class
// id, then the members in their order.
TEST(LayoutBytes, TheCompactFormIsTheClassIdAndTheMembersInOrder)
{
    // The two extremes are 80 followed by zeros and 7F followed by FFs, so a lost sign, a swapped
    // byte order or a cut to 32 bits changes the bytes.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const auto desktop = makeAs<zrv::core::DesktopSettings>(core()->getDesktopSettingsClass());
    desktop->applyX(kMin);
    desktop->applyY(kMax);
    const Bytes desktopBytes = ByteBuilder().i32(17).i64(kMin).i64(kMax).bytes;
    // The builder supplies the expected bytes below, so it is first held against bytes typed out
    // by hand: 0x11 is the class id 17, then eight bytes for each value.
    ASSERT_EQ(desktopBytes,
              (Bytes{0, 0, 0, 0x11, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "the builder itself";
    EXPECT_EQ(encode(desktop.get()), desktopBytes);
    // Decodes the builder's bytes and not the output of encode, so that a mistake shared by writer
    // and reader cannot cancel itself out.
    const auto desktopRead = decode(core()->getDesktopSettingsClass(), desktopBytes);
    auto* settings = dynamic_cast<zrv::core::DesktopSettings*>(desktopRead.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getX(), kMin);
    EXPECT_EQ(settings->getY(), kMax);

    const auto id = readAs<zrv::core::RemoteControlsPageId>(
        pageId(R"js("page_name(7026)" : "Mix", "page_index(7027)" : -1, "is_preset_page(7028)" : true)js"));
    ASSERT_NE(id, nullptr);
    // Sixteen bytes: 4 for the class id, 4 + 3 for the name, 4 for the index and 1 for the flag.
    const Bytes idBytes = ByteBuilder().i32(1969).ascii("Mix").i32(-1).boolean(true).bytes;
    EXPECT_EQ(encode(id.get()), idBytes);
    const auto idRead = decode(core()->getRemoteControlsPageIdClass(), idBytes);
    auto* page = dynamic_cast<zrv::core::RemoteControlsPageId*>(idRead.get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getPageName().toStdString(), "Mix");
    EXPECT_EQ(page->getPageIndex(), -1);
    EXPECT_TRUE(page->getIsPresetPage());

    // An empty name is a count of 0.
    EXPECT_EQ(encode(makeAs<zrv::core::RemoteControlsPageId>(core()->getRemoteControlsPageIdClass()).get()),
              ByteBuilder().i32(1969).i32(0).i32(0).boolean(false).bytes);
}

// ---- item lists and texts -------------------------------------------------------

TEST(LayoutItems, RemovingAPointLetsItGo)
{
    const auto xy = makeAs<zrv::core::XyUiItem>(core()->getXyUiItemClass());
    // The test holds its own reference, so the point can still be asked for its parent after the
    // list has let it go.
    const auto point = makeAs<zrv::core::XyUiItemPoint>(core()->getXyUiItemPointClass());
    xy->insertPoint(point.get(), 0);
    EXPECT_EQ(point->getParent(), xy.get());
    modeltests::CountingListener heard;
    // Registered after the insertion, so the count starts at 0 and the removal alone brings it to
    // 1.
    xy->addChangeListener(&heard);
    xy->removePoint(point.get(), 0, true);
    EXPECT_EQ(xy->getPointCount(), 0u);
    EXPECT_EQ(point->getParent(), nullptr);
    EXPECT_EQ(heard.count, 1);
    xy->removeAllPoints();
    EXPECT_EQ(heard.count, 1) << "an empty list announces nothing";
    // The listener is declared after the item and so is destroyed before it; it is taken off first
    // so that the item keeps no pointer to it.
    xy->removeChangeListener(&heard);
}

TEST(LayoutItems, ATextIsReplacedOnlyByADifferentOne)
{
    const auto label = makeAs<zrv::core::LabelUiItem>(core()->getLabelUiItemClass());
    label->applyText(String("abc"));
    // The address of the characters stands for the stored text itself: it stays the same only if
    // applying an equal text replaces nothing. It is compared before the next change and never
    // read through, since a replaced text may take its buffer with it.
    const char32_t* held = label->getText().data();
    label->applyText(String("abc"));
    EXPECT_EQ(label->getText().data(), held) << "an equal text keeps the old one";
    // Has the same length as "abc" and differs only in the last character, so comparing lengths
    // would not notice it.
    label->applyText(String("abd"));
    EXPECT_EQ(label->getText().toStdString(), "abd");
    label->applyText(String("abcd"));
    EXPECT_EQ(label->getText().toStdString(), "abcd");
    label->applyText(String());
    EXPECT_EQ(label->getText().length(), 0);
}

// ---- misuse inside the engine --------------------------------------------------

TEST(LayoutDeathTest, FixedAndAbstractClassesStopTheEngine)
{
    ZorvaCoreModule* m = core();
    // A newly made page id has index 0, no name and a false flag, so 3, "B" and true below would
    // each be a real change.
    const auto id = makeAs<zrv::core::RemoteControlsPageId>(m->getRemoteControlsPageIdClass());
    auto* cls = m->getRemoteControlsPageIdClass();
    // EXPECT_DEATH runs its statement in a child process, so the test itself lives on and the next
    // check starts from an unchanged id. The text is a pattern matched against what the child
    // wrote to stderr.
    EXPECT_DEATH(cls->getPageIndexAttributeDefinition()->applyChange(id.get(), 3),
                 "Illegal state: The value of the page_index attribute cannot be changed");
    // The name goes through setAndRecord and the other two through applyChange, so both ways of
    // changing a value are seen to stop the engine.
    EXPECT_DEATH(cls->getPageNameAttributeDefinition()->setAndRecord(id.get(), String("B")),
                 "Illegal state: The value of the page_name attribute cannot be changed");
    EXPECT_DEATH(cls->getIsPresetPageAttributeDefinition()->applyChange(id.get(), true),
                 "Illegal state: The value of the is_preset_page attribute cannot be changed");
    zrv::core_test::expectNoInstances({m->getUiItemClass()});
}

} // namespace
