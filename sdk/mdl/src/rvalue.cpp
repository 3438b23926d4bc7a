// Conversion between the evaluator's run-time values and the SDK's typed values.
#include "rvalue.h"

#include <algorithm>

#include "expressions.h"
#include "numbers.h"
#include "texture_cache.h"

namespace mdlsdk {

using mi::neuraylib::IValue;

RValue FromValue(const IValue* value, std::vector<std::unique_ptr<Aggregate>>& store) {
    RValue r;
    switch (value->get_kind()) {
        case IValue::VK_BOOL: return Scalar(RValue::Bool, Component(value, 0));
        case IValue::VK_INT: return Scalar(RValue::Int, Component(value, 0));
        case IValue::VK_FLOAT: return Scalar(RValue::Float, Component(value, 0));
        case IValue::VK_DOUBLE: return Scalar(RValue::Double, Component(value, 0));
        case IValue::VK_ENUM: {
            r = Scalar(RValue::Enum, Component(value, 0));
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->type = TypeName(value);
            agg->text = Text(value);
            r.agg = agg;
            return r;
        }
        case IValue::VK_VECTOR:
        case IValue::VK_COLOR:
        case IValue::VK_MATRIX: {
            r.kind = value->get_kind() == IValue::VK_COLOR ? RValue::Color
                     : value->get_kind() == IValue::VK_MATRIX ? RValue::Matrix
                                                              : RValue::Vector;
            r.n = static_cast<std::uint8_t>(std::min<mi::Size>(PartCount(value), 16));
            for (int i = 0; i < r.n; ++i) r.v[i] = Component(value, i);
            if (r.kind == RValue::Matrix) {
                const std::string type = TypeName(value);
                r.cols = type.size() >= 3 ? static_cast<std::uint8_t>(type[type.size() - 3] - '0') : 0;
            }
            return r;
        }
        case IValue::VK_STRING: {
            r.kind = RValue::String;
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->text = Text(value);
            r.agg = agg;
            return r;
        }
        case IValue::VK_TEXTURE:
        case IValue::VK_LIGHT_PROFILE:
        case IValue::VK_BSDF_MEASUREMENT: {
            r.kind = RValue::Texture;
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->type = TypeName(value);
            agg->text = Text(value);
            agg->gamma = ToInteger<int>(Component(value, 0));
            if (!agg->text.empty() && agg->type == "texture_2d") {
                agg->image = LinearImage(agg->text, agg->gamma);
            }
            r.agg = agg;
            return r;
        }
        case IValue::VK_ARRAY:
        case IValue::VK_STRUCT: {
            r.kind = value->get_kind() == IValue::VK_ARRAY ? RValue::Array : RValue::Struct;
            store.push_back(std::make_unique<Aggregate>());
            Aggregate* agg = store.back().get();
            agg->type = TypeName(value);
            for (mi::Size i = 0; i < PartCount(value); ++i) {
                Handle<const IValue> element(Element(value, i));
                agg->items.push_back(FromValue(element.get(), store));
            }
            r.agg = agg;
            return r;
        }
        default:
            r.kind = RValue::Df;
            return r;
    }
}

IValue* ToValue(const RValue& value, const std::string& type) {
    switch (value.kind) {
        case RValue::Bool: return Finish(MakeScalarValue(IValue::VK_BOOL, "bool", value.v[0]));
        case RValue::Int: return Finish(MakeScalarValue(IValue::VK_INT, "int", value.v[0]));
        case RValue::Float: return Finish(MakeScalarValue(IValue::VK_FLOAT, "float", value.v[0]));
        case RValue::Double: return Finish(MakeScalarValue(IValue::VK_DOUBLE, "double", value.v[0]));
        case RValue::Vector:
        case RValue::Color:
        case RValue::Matrix: {
            const IValue::Kind kind = value.kind == RValue::Color ? IValue::VK_COLOR
                                      : value.kind == RValue::Matrix ? IValue::VK_MATRIX
                                                                     : IValue::VK_VECTOR;
            return Finish(MakeVectorValue(kind, type.c_str(), std::vector<double>(value.v, value.v + value.n)));
        }
        case RValue::String: {
            auto* v = new Value(IValue::VK_STRING, "string");
            v->SetString(value.agg ? value.agg->text : "");
            return Finish(v);
        }
        case RValue::Enum: {
            auto* v = MakeScalarValue(IValue::VK_ENUM, type.c_str(), value.v[0]);
            v->SetString(value.agg ? value.agg->text : "");
            return Finish(v);
        }
        default:
            return nullptr;
    }
}

}  // namespace mdlsdk
