// Release information of the loaded SDK library.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

// The release these headers describe. A library answering another product version through
// IVersion does not speak this interface set.
inline constexpr const char* kHeaderProductVersion = "2020.0.2";

class IVersion
    : public base::Interface_declare<0xE8F929DFu, 0x6C1E4ED5u, 0xA61729A6u, 0x0B12DB48u> {
public:
    // Product release, "2020.0.2" for this one. Static storage.
    virtual const char* get_product_version() const = 0;
    // Product name. Static storage.
    virtual const char* get_product_name() const = 0;

protected:
    ~IVersion() = default;
};

}  // namespace mi::neuraylib
