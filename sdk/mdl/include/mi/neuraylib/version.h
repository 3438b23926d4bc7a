// The release these headers describe. A library whose IVersion answers another product
// version does not speak this interface set.
#pragma once

#define MI_NEURAYLIB_PRODUCT_VERSION_STRING "2020.0.2"
