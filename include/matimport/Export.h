// Symbol export of the module: the classes the host calls are visible, the rest stays
// hidden.
#pragma once

#define VIS_PROVIDER_API __attribute__((visibility("default")))
