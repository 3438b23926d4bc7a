// Builds its files with the AxF import tests' fixture.
#include "AxFFixtures.h"
