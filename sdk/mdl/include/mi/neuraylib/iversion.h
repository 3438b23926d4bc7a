// Release information of the loaded SDK library.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class IVersion
    : public base::Interface_declare<0xe8f929df, 0x6c1e, 0x4ed5, 0xa6, 0x17, 0x29,
                                     0xa6, 0x0b, 0x12, 0xdb, 0x48> {
public:
    // Product release, "2020.0.2" for this one. Static storage.
    virtual const char* get_product_version() const = 0;
    // Product name. Static storage.
    virtual const char* get_product_name() const = 0;

protected:
    ~IVersion() = default;
};

}  // namespace mi::neuraylib
