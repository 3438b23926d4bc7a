// Temporary: the MDL import answers "no materials" and fails until it is built.
#include "mdlimport/MdlImport.h"

QorStatus ListMdlModuleMaterials(const QorUnicodeString&, const Vis::MaterialProviderParameters&,
                                 std::vector<QorUnicodeString>&) {
    return kGeneralFailure;
}

QorStatus CreateMdlMaterial(Vis::MaterialFileInfoPtr, const Vis::MaterialProviderParameters&,
                            VisMaterial*) {
    return kGeneralFailure;
}
