// Reaches past every include root by a path relative to the file.
#include "../host_standin/ReadsRecords.cpp"
