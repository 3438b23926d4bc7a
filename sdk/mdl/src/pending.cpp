// Parts of the SDK that the second half of the stand-in provides (instances, compilation,
// the distiller and the material builder). Until then they answer as an SDK without them.
#include <mi/neuraylib/imdl_distiller_api.h>

#include "expressions.h"
#include "log.h"
#include "modules.h"

namespace mdlsdk {

mi::neuraylib::IMdl_distiller_api* CreateDistillerApi() { return nullptr; }

const mi::neuraylib::IExpression_list* MaterialDefinition::get_defaults() const { return new ExpressionList(); }
const mi::neuraylib::IExpression_list* FunctionDefinition::get_defaults() const { return new ExpressionList(); }

mi::neuraylib::IMaterial_instance* MaterialDefinition::create_material_instance(const mi::neuraylib::IExpression_list*,
                                                                                mi::Sint32* errors) const {
    Log(mi::base::MESSAGE_SEVERITY_ERROR, "MDLC", "'" + m_db_name + "': material instances are not supported");
    if (errors) {
        *errors = -4;
    }
    return nullptr;
}

}  // namespace mdlsdk
