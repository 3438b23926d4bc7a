// A public header that hands out the AxF decoding library's types.
#include <memory>

#include "axf/decoding/AxFDecoding.h"
