// Symbol export of the stand-in host library: everything the host offers the module
// is visible, the rest stays hidden.
#pragma once

#define QOR_API __attribute__((visibility("default")))
