#include "base/core/system/DynamicLibrary.h"

#include "TestSupport.h"
#include "base/core/object/Exception.h"

#include <elf.h>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

using namespace base::core;
using testing::HasSubstr;
using testsupport::TempDir;

namespace {

class CountingLibrary : public DynamicLibrary {
public:
    int mLoads = 0;
    bool mFail = false;
    int (*mAnswer)() = nullptr;

protected:
    void onLoaded() override
    {
        ++mLoads;
        if (mFail)
            throw IOException("binding failed");
        mAnswer = reinterpret_cast<int (*)()>(getSymbol("dynamicTestAnswer"));
    }
};

// The first 20 bytes of an ELF header with the given class, byte order and machine.
std::string elfHeader(uint8_t fileClass, uint8_t data, uint16_t machine)
{
    std::string h(20, '\0');
    h[0] = 0x7f;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[EI_CLASS] = static_cast<char>(fileClass);
    h[EI_DATA] = static_cast<char>(data);
    h[EI_VERSION] = 1;
    if (data == ELFDATA2LSB) {
        h[18] = static_cast<char>(machine & 0xFF);
        h[19] = static_cast<char>(machine >> 8);
    } else {
        h[18] = static_cast<char>(machine >> 8);
        h[19] = static_cast<char>(machine & 0xFF);
    }
    return h;
}

} // namespace

TEST(DynamicLibrary, LoadsOnceAndBinds)
{
    SmartPtr<CountingLibrary> lib(new CountingLibrary());
    EXPECT_FALSE(lib->isLoaded());
    lib->load(String(DYNAMIC_TEST_LIBRARY));
    lib->load(String(DYNAMIC_TEST_LIBRARY));
    EXPECT_TRUE(lib->isLoaded());
    EXPECT_EQ(lib->mLoads, 1);
    ASSERT_NE(lib->mAnswer, nullptr);
    EXPECT_EQ(lib->mAnswer(), 42);
}

TEST(DynamicLibrary, SystemLibrary)
{
    DynamicLibrary* lib = new DynamicLibrary();
    SmartPtr<DynamicLibrary> hold(lib);
    lib->load(String("libm.so.6"));
    auto cosine = reinterpret_cast<double (*)(double)>(lib->getSymbol("cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(DynamicLibrary, MissingSymbolGivesTheLoadersText)
{
    SmartPtr<DynamicLibrary> lib(new DynamicLibrary());
    lib->load(String(DYNAMIC_TEST_LIBRARY));
    try {
        lib->getSymbol("noSuchSymbol");
        FAIL() << "no exception";
    } catch (const IOException& e) {
        const std::string m = e.getMessage().toStdString();
        EXPECT_THAT(m, testing::StartsWith("Could not find symbol with name noSuchSymbol: "));
        EXPECT_THAT(m, HasSubstr("undefined symbol: noSuchSymbol"));
    }
    SmartPtr<DynamicLibrary> empty(new DynamicLibrary());
    EXPECT_THROW(empty->getSymbol("cos"), IOException);
}

TEST(DynamicLibrary, MissingLibrary)
{
    SmartPtr<DynamicLibrary> lib(new DynamicLibrary());
    try {
        lib->load(String("/nonexistent/libnothing.so"));
        FAIL() << "no exception";
    } catch (const DynamicLibraryNotFoundException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Could not load dynamic library \"/nonexistent/libnothing.so\"");
    }
    EXPECT_FALSE(lib->isLoaded());
}

TEST(DynamicLibrary, FailingBindingForgetsTheHandle)
{
    SmartPtr<CountingLibrary> lib(new CountingLibrary());
    lib->mFail = true;
    EXPECT_THROW(lib->load(String(DYNAMIC_TEST_LIBRARY)), IOException);
    EXPECT_FALSE(lib->isLoaded());
    lib->mFail = false;
    lib->load(String(DYNAMIC_TEST_LIBRARY));
    EXPECT_EQ(lib->mLoads, 2);
    EXPECT_TRUE(lib->isLoaded());
}

TEST(MachineType, RealPrograms)
{
    EXPECT_EQ(getDllMachineType(String("/bin/ls")), MACHINE_X86_64);
    EXPECT_EQ(getDllMachineType(String(DYNAMIC_TEST_LIBRARY)), MACHINE_X86_64);
}

TEST(MachineType, Headers)
{
    TempDir dir;
    struct Case {
        std::string content;
        uint16_t machine;
    } cases[] = {
        {elfHeader(ELFCLASS32, ELFDATA2LSB, EM_386), MACHINE_X86},
        {elfHeader(ELFCLASS64, ELFDATA2LSB, EM_X86_64), MACHINE_X86_64},
        {elfHeader(ELFCLASS64, ELFDATA2MSB, EM_X86_64), MACHINE_X86_64},
        {elfHeader(ELFCLASS64, ELFDATA2LSB, EM_AARCH64), MACHINE_UNKNOWN},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(dir.file("f"), c.content);
        EXPECT_EQ(getDllMachineType(String(dir.file("f"))), c.machine);
    }
}

TEST(MachineType, RefusesWhatIsNotAnElfHeader)
{
    TempDir dir;
    const std::string good = elfHeader(ELFCLASS64, ELFDATA2LSB, EM_X86_64);
    const std::string cases[] = {
        "just some text in a file\n",
        "",
        "\x7f"
        "EL",
        good.substr(0, 19),                   // truncated before the machine
        "MZ" + std::string(62, '\0'),         // a program file of the original platform
        elfHeader(3, ELFDATA2LSB, EM_X86_64), // bad class
        elfHeader(ELFCLASS64, 0, EM_X86_64),  // bad byte order
    };
    for (const std::string& content : cases) {
        testsupport::writeFile(dir.file("f"), content);
        EXPECT_THROW(getDllMachineType(String(dir.file("f"))), IOException) << content.size();
    }
    testsupport::writeFile(dir.file("text"), "hello\n");
    try {
        getDllMachineType(String(dir.file("text")));
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Not an ELF file: " + dir.file("text"));
    }
    EXPECT_THROW(getDllMachineType(String(dir.file("missing"))), IOException);
}
