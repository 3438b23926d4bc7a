// What the AxF fuzz targets share: one stand-in ".axf" file per process that each input
// is written to, and the host's moves over it, with a check that nothing outlives them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzaxf {

// Writes the bytes to this process's temporary ".axf" file, then lists it through a
// Vis::MaterialProvider, creates a material for every record and asks each application
// data its physical scale. Aborts when a material, texture, pixel image, AxF file, decoder
// or record is still alive once the provider and everything it handed out are gone.
void ConvertAsHost(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzaxf
