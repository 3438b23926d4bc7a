// The SDK's main interface, handed out by the library's entry point: start-up and the
// API components.
#pragma once

#include <mi/base/iinterface.h>

namespace mi::neuraylib {

class INeuray
    : public base::Interface_declare<0xd075e1bd, 0x6d30, 0x43bc, 0xbd, 0x9c, 0x15,
                                     0x3f, 0x3c, 0x30, 0xc2, 0xce> {
public:
    enum Status : Uint32 {
        PRE_STARTING = 0,  // created, not started; configuration components are usable
        STARTING = 1,
        STARTED = 2,
        SHUTTINGDOWN = 3,
        SHUTDOWN = 4,
        FAILURE = 5,  // start() failed; start() may be called again
        STATUS_FORCE_32_BIT = 0xffffffffu
    };

    // An API component by interface ID (IMdl_compiler, IDatabase, IMdl_factory,
    // IMdl_distiller_api, IImage_api), retained, or null. IMdl_compiler is available before
    // start(); the other components only once the SDK is started.
    virtual base::IInterface* get_api_component(const base::Uuid& id) const = 0;

    template <class T>
    T* get_api_component() const {
        base::IInterface* component = get_api_component(typename T::IID());
        if (!component) {
            return nullptr;
        }
        T* typed = component->template get_interface<T>();
        component->release();
        return typed;
    }

    // Starts the SDK. Returns 0 on success (also when already started), -1 when the image
    // plug-in has not been loaded (IMdl_compiler::load_plugin_library), -2 when the start was
    // refused for another reason (logged). The stand-in always starts synchronously.
    virtual Sint32 start(bool blocking = true) = 0;
    // Returns 0; -1 when not started.
    virtual Sint32 shutdown(bool blocking = true) = 0;
    virtual Status get_status() const = 0;

protected:
    ~INeuray() = default;
};

}  // namespace mi::neuraylib
