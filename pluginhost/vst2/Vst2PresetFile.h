// The VST 2 program (".fxp") and bank (".fxb") files, read into and written
// from an effect through its dispatcher and parameter entries.
//
// Written big-endian; read in either byte order (a version field of
// 0x01000000 or more marks little-endian integers and floats; magics are
// compared as written, inside a bank's programs byte-swapped too). Both forms:
// program chunks (effect flag 0x20: "FPCh" / "FBCh") and parameter values
// ("FxCk" / "FxBk"). The unique ids "prsU" and "uhPW" count as one.
//
// The byte-size field of a parameter program is 4 x parameters + 52, 4 more
// than the bytes after it; it is written so for the files already written,
// and never read. A chunk size from a file is checked against the bytes left.
// A file is written beside its place under a temporary name and renamed over
// it once complete, so a failed save leaves the old file as it was.
//
// Every failure is a base::core::IOException. Main thread of the host.
#pragma once

#include "base/core/text/String.h"
#include "pluginhost/vst2/abi/Vst2Abi.h"

#include <cstdint>
#include <vector>

namespace pluginhost::vst2 {

namespace preset_magic {
inline constexpr int32_t CHUNK = 0x43636E4B;         // "CcnK"
inline constexpr int32_t PROGRAM = 0x4678436B;       // "FxCk"
inline constexpr int32_t PROGRAM_CHUNK = 0x46504368; // "FPCh"
inline constexpr int32_t BANK = 0x4678426B;          // "FxBk"
inline constexpr int32_t BANK_CHUNK = 0x46424368;    // "FBCh"
inline constexpr int32_t PRSU = 0x70727355;          // "prsU"
inline constexpr int32_t UHPW = 0x75685057;          // "uhPW"
} // namespace preset_magic

// Reads a program or bank file (the path is named in the errors) into the
// effect: opcodes 67 ... 68 around it, 68 also after a failure.
void readPresetFile(abi::Effect& effect, const base::core::String& path);
// The same for a file's bytes.
void readPresetBytes(abi::Effect& effect, const std::vector<uint8_t>& bytes, const base::core::String& path);

// The file's bytes of the effect's current program, or of its whole bank.
std::vector<uint8_t> programFileBytes(abi::Effect& effect);
std::vector<uint8_t> bankFileBytes(abi::Effect& effect);
// Writes them to path (temporary file, then rename), with the texts of the
// failures as a save reports them.
void writeProgramFile(abi::Effect& effect, const base::core::String& path);
void writeBankFile(abi::Effect& effect, const base::core::String& path);

// The whole file; IOException when it cannot be read.
std::vector<uint8_t> readWholeFile(const base::core::String& path);
// Writes the bytes beside path and renames them over it.
void replaceFile(const base::core::String& path, const std::vector<uint8_t>& bytes);

// A test seam: the next writes of replaceFile fail after this many bytes
// (negative: never).
void failPresetWritesAfter(int64_t bytes);

} // namespace pluginhost::vst2
