// Symbol visibility of the host's library: what it offers its clients is exported.
#pragma once

#define QOR_API __attribute__((visibility("default")))
