/*
 * Checks an enumeration definition built around four immortal values: insertion order, lookup by
 * id and by exact name, and the qualified name that appears once a module is set. The values live
 * as long as the process, while each test that needs a definition builds a fresh one with
 * accentRates(), so the same value objects join several definitions in turn. The last two tests
 * cover the ownership rule behind this: counted references to a value may come and go, but
 * deleting it or releasing its resting count ends the process.
 */
#include "ostrel/core/registry/EnumDefinition.h"

#include "ostrel/core/registry/Immortal.h"
#include "ostrel/core/registry/ModuleDefinition.h"

#include <gtest/gtest.h>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;

// The shape of a generated enumeration value class.
class AccentRate final : public EnumValue {
public:
    using EnumValue::EnumValue;
    String getEnumQualifiedName() const override { return "zorva_core.accent_rate"; }
    int32_t getEnumId() const override { return 947; }
};

// Static values as generated code holds them: never destroyed.
Immortal<AccentRate> gQuarter("rate_1_4", 0);
Immortal<AccentRate> gEighth("rate_1_8", 1);
// Shares id 1 with gEighth under another name, so that a lookup by id has two candidates to choose
// from.
Immortal<AccentRate> gEighthAgain("rate_1_8_triplet", 1);
Immortal<AccentRate> gSixteenth("rate_1_16", 2);

SmartPtr<EnumDefinition> accentRates()
{
    SmartPtr<EnumDefinition> e(new EnumDefinition("accent_rate", 947));
    // The tests depend on this order: it fixes the indexes 0 to 3, and it puts rate_1_8 ahead of
    // rate_1_8_triplet, which decides the answer for id 1.
    for (EnumValue* v :
         std::initializer_list<EnumValue*>{gQuarter.get(), gEighth.get(), gEighthAgain.get(), gSixteenth.get()})
        e->addValue(v);
    return e;
}

TEST(Enum, ValuesKeepTheirOrder)
{
    const SmartPtr<EnumDefinition> e = accentRates();
    EXPECT_EQ(e->getEnumId(), 947);
    ASSERT_EQ(e->getValueCount(), 4u);
    EXPECT_EQ(e->getValueDefinitions().size(), 4u);
    const char* names[] = {"rate_1_4", "rate_1_8", "rate_1_8_triplet", "rate_1_16"};
    for (uint64_t i = 0; i < e->getValueCount(); ++i) {
        EnumValueDefinition* d = e->getValueDefinition(i);
        EXPECT_EQ(d->getName(), names[i]);
        EXPECT_EQ(d->toString(), names[i]);
        EXPECT_EQ(d->getEnumDefinition(), e.get());
        EXPECT_EQ(d->getValue()->getName(), names[i]);
    }
    EXPECT_EQ(e->getValueDefinition(0)->getValue(), gQuarter.get());
    EXPECT_EQ(gQuarter.get()->toString(), "rate_1_4");
}

TEST(Enum, LookupByIdAnswersTheFirstAdded)
{
    const SmartPtr<EnumDefinition> e = accentRates();
    EXPECT_EQ(e->findValueDefinitionById(1)->getValue(), gEighth.get());
    EXPECT_EQ(e->findValueDefinitionById(2)->getValueId(), 2);
    EXPECT_EQ(e->findValueDefinitionById(3), nullptr);
    EXPECT_EQ(e->findValueDefinitionById(-1), nullptr);
}

TEST(Enum, LookupByNameIsExact)
{
    const SmartPtr<EnumDefinition> e = accentRates();
    EXPECT_EQ(e->findValueDefinitionByName("rate_1_8")->getValue(), gEighth.get());
    EXPECT_EQ(e->findValueDefinitionByName("rate_1_16")->getValue(), gSixteenth.get());
    // A prefix, another case, a stray space on either side, the empty name and a longer name must
    // all miss.
    for (const char* miss : {"rate_1", "RATE_1_4", "rate_1_4 ", " rate_1_4", "", "rate_1_16x"})
        EXPECT_EQ(e->findValueDefinitionByName(miss), nullptr) << miss;
}

TEST(Enum, QualifiedNameNeedsTheModule)
{
    const SmartPtr<EnumDefinition> e = accentRates();
    EXPECT_TRUE(e->getQualifiedName().isEmpty());
    EXPECT_EQ(e->getModule(), nullptr);
    EXPECT_EQ(e->getValueDefinition(0)->getModule(), nullptr);

    const SmartPtr<ModuleDefinition> module(new ModuleDefinition("zorva_core"));
    e->setModule(module.get());
    EXPECT_EQ(e->getQualifiedName(), "zorva_core.accent_rate");
    EXPECT_EQ(e->getValueDefinition(1)->getModule(), module.get());
    EXPECT_EQ(e->getModel(), nullptr);
    EXPECT_FALSE(e->getType());
    EXPECT_EQ(e->getValueType(), nullptr);
}

TEST(Enum, CountedReferencesNeverFreeAValue)
{
    EnumValue* value = gSixteenth.get();
    // Read at run time because the value is shared by the whole process; the checks below compare
    // against this count, not a fixed number.
    const int32_t before = value->getRefCount();
    EXPECT_GE(before, 1);
    {
        const SmartPtr<EnumDefinition> e = accentRates();
        SmartPtr<EnumValue> a(value);
        SmartPtr<base::core::Object> b(value);
        // Only a and b show up in the count. The definition e lists the same value and adds
        // nothing to it.
        EXPECT_EQ(value->getRefCount(), before + 2);
    }
    EXPECT_EQ(value->getRefCount(), before);
    EXPECT_EQ(value->getValueId(), 2);
    EXPECT_EQ(value->getEnumId(), 947);
}

TEST(EnumDeathTest, DeletingOrReleasingAValueEndsTheProcess)
{
    EXPECT_DEATH(
        {
            EnumValue* v = new AccentRate("doomed", 9);
            delete v;
        },
        "Illegal state: Never call delete on ostrel::core::EnumValue\\.");
    // One decrement without a matching increment is enough, and it ends with the same message as
    // an explicit delete. The death test runs it in a child process, so gQuarter stays intact
    // here.
    EXPECT_DEATH(gQuarter.get()->decrementRefCount(), "Illegal state: Never call delete on ostrel::core::EnumValue\\.");
}

} // namespace
} // namespace ostrel::core
