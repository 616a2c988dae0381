// The COM calls over the table of simulated drivers.
#include "platform/asio/Asio.h"
#include "platform/asio/SimulatedDrivers.h"

#include <cctype>
#include <cstring>

namespace platform::asio {

bool operator==(const GUID& a, const GUID& b)
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

HRESULT CoInitialize(void*) { return S_OK; }

void CoUninitialize() {}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** object)
{
    // The out pointer is checked and cleared before anything else, so each later error leaves null
    // in it.
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // Aggregation is refused. The context is a bit mask, so further bits beside the in-process one
    // do no harm.
    if (outer != nullptr || (context & CLSCTX_INPROC_SERVER) == 0)
        return E_INVALIDARG;
    SimulatedDriver* driver = SimulatedDrivers::create(clsid);
    if (driver == nullptr)
        return REGDB_E_CLASSNOTREG;
    const HRESULT result = driver->QueryInterface(iid, object);
    // Drops the creator's reference. On success QueryInterface has added the caller's, so the
    // count goes 1, 2, 1; for a wrong iid it goes from 1 to 0 and the driver is deleted.
    driver->Release();
    return result;
}

HRESULT CLSIDFromString(const char* text, CLSID* clsid)
{
    // 38 is 32 digits, 4 dashes and 2 braces. The length is tested before text[37] is read.
    if (text == nullptr || clsid == nullptr || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}')
        return CO_E_CLASSSTRING;
    // Hex digit positions of 8-4-4-4-12 after the brace.
    uint8_t bytes[16];
    int n = 0;
    // Dashes stand at 9, 14, 19 and 24. The groups between them have even lengths, so a digit pair
    // never straddles a dash, and the loop fills exactly 16 bytes.
    for (int i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-')
                return CO_E_CLASSSTRING;
            ++i;
            continue;
        }
        const auto hex = [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                   : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                   : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                               : -1;
        };
        const int high = hex(text[i]);
        const int low = hex(text[i + 1]);
        if (high < 0 || low < 0)
            return CO_E_CLASSSTRING;
        bytes[n++] = static_cast<uint8_t>(high * 16 + low);
        i += 2;
    }
    // The first digits are the most significant: 12345678 gives data1 0x12345678. The result is
    // written only once all the text has parsed, so a failure leaves it untouched.
    clsid->data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    clsid->data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    clsid->data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(clsid->data4, bytes + 8, 8);
    return S_OK;
}

} // namespace platform::asio
