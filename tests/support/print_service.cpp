#include "support/print_service.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pavex {
namespace {

struct Service {
    std::atomic<bool> is_offered = false;
    std::atomic<int> jobs = 0;
    std::mutex mutex;
    std::function<void()> given;
    std::function<void()> let_go;
};
Service service;

/// The printer's description, made as the system's service makes it: to be let go of by cupsFreeDests.
cups_dest_t* described() {
    auto* const dest = static_cast<cups_dest_t*>(std::calloc(1, sizeof(cups_dest_t)));
    if (dest == nullptr) return nullptr;
    dest->name = strdup(PrintService::printer);
    dest->is_default = 1;
    if (dest->name == nullptr) {
        std::free(dest);
        return nullptr;
    }
    return dest;
}

template <class Function>
Function* system_call(const char* name) {
    static void* const library = dlopen("libcups.so.2", RTLD_LAZY);
    return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

void call(const std::function<void()>& hook) {
    std::function<void()> copy;
    {
        const std::lock_guard lock(service.mutex);
        copy = hook;
    }
    if (copy) copy();
}

}  // namespace

void PrintService::offer() {
    service.is_offered = true;
}

void PrintService::withdraw() {
    service.is_offered = false;
}

int PrintService::jobs() {
    return service.jobs;
}

void PrintService::on_description(std::function<void()> given, std::function<void()> let_go) {
    const std::lock_guard lock(service.mutex);
    service.given = std::move(given);
    service.let_go = std::move(let_go);
}

}  // namespace pavex

using pavex::call;
using pavex::described;
using pavex::service;
using pavex::system_call;

// The service's own declarations, which these take the place of in the test program, by its names. Its headers name the
// parameters in its own way.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,readability-identifier-naming)
extern "C" {

int cupsGetDests(cups_dest_t** dests) {
    if (!service.is_offered) return system_call<int(cups_dest_t**)>("cupsGetDests")(dests);
    *dests = described();
    return *dests ? 1 : 0;
}

cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance) {
    if (!service.is_offered) {
        return system_call<cups_dest_t*(http_t*, const char*, const char*)>("cupsGetNamedDest")(http, name, instance);
    }
    if ((name && std::strcmp(name, pavex::PrintService::printer) != 0) || instance) return nullptr;
    cups_dest_t* const dest = described();
    if (dest) call(service.given);
    return dest;
}

void cupsFreeDests(int count, cups_dest_t* dests) {
    if (!service.is_offered) return system_call<void(int, cups_dest_t*)>("cupsFreeDests")(count, dests);
    for (int each = 0; each < count; ++each) std::free(dests[each].name);
    std::free(dests);
    call(service.let_go);
}

const char* cupsGetPPD(const char* printer) {
    if (!service.is_offered) return system_call<const char*(const char*)>("cupsGetPPD")(printer);
    return nullptr;
}

int cupsPrintFile(const char* printer, const char* file, const char* title, int count, cups_option_t* options) {
    if (!service.is_offered) {
        return system_call<int(const char*, const char*, const char*, int, cups_option_t*)>("cupsPrintFile")(
            printer, file, title, count, options);
    }
    return ++service.jobs;
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name,readability-identifier-naming)
