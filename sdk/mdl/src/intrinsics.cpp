// The table of intrinsics, gathered from the families once.
#include "intrinsics.h"

namespace mdlsdk {

const IntrinsicTable& Intrinsics() {
    static const IntrinsicTable kTable = [] {
        IntrinsicTable table;
        AddMathIntrinsics(table);
        AddStateIntrinsics(table);
        AddTexIntrinsics(table);
        AddBaseIntrinsics(table);
        AddGeneratorIntrinsics(table);
        AddPbrDistillIntrinsics(table);
        return table;
    }();
    return kTable;
}

}  // namespace mdlsdk
