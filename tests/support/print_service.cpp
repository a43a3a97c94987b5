/*
 * Stands in for the CUPS calls by defining functions of the same names in the test program. While
 * the printer is offered they answer from one shared state, which the PrintService functions set
 * and read; otherwise each passes its arguments on to the system's library. A job handed to
 * cupsPrintFile is either refused once, with a reason that the error calls then give, or kept as
 * the last job and counted. Tests may hook the moments when a printer's description is given out
 * and let go of.
 */
#include "support/print_service.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace pavex {
namespace {

// The two atomics are read without the lock; every other member is read and written under the
// mutex, as Qt may call from a thread of its own.
struct Service {
    std::atomic<bool> is_offered = false;
    std::atomic<int> jobs = 0;
    std::mutex mutex;
    std::function<void()> given;
    std::function<void()> let_go;
    PrintService::Job last_job;
    QByteArray refusal;  ///< of the next job; empty where it is to be taken
    QByteArray last_error;
    std::unique_ptr<QTemporaryDir> descriptions;  ///< where the printer's descriptions of its options are put
    int description = 0;
};
Service service;

/// The printer's options, as its makers describe them: the usual papers, on one side or both.
constexpr const char* options_description = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "EXAMROOM.PPD"
*Manufacturer: "Exam Room"
*Product: "(Exam Room Printer)"
*ModelName: "Exam Room Printer"
*ShortNickName: "Exam Room Printer"
*NickName: "Exam Room Printer"
*PSVersion: "(3010.000) 0"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*PageSize A3/A3: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea A3/A3: "0 0 842 1191"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A3/A3: "842 1191"
*OpenUI *Duplex/2-Sided Printing: PickOne
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
)ppd";

/// The printer's description, made as the system's service makes it: to be let go of by cupsFreeDests.
cups_dest_t* described() {
    // Zeroed, so the destination has no instance and no options. It and its name come from
    // malloc's family, because cupsFreeDests below returns them with free.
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

// Looks the name up through the library's own handle: a plain call by name would come back to the
// definitions below and never end.
template <class Function>
Function* system_call(const char* name) {
    static void* const library = dlopen("libcups.so.2", RTLD_LAZY);
    return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

// Takes a reference to a member of the service and copies it under the lock, but runs the copy
// after the lock is released. A hook may thus call PrintService functions, which take the same
// mutex, and may even replace itself while it runs.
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
    const std::lock_guard lock(service.mutex);
    // Made before the flag is set, since cupsGetPPD uses the folder without a check once the
    // printer is offered. It outlives withdraw() and serves the next offer.
    if (!service.descriptions) service.descriptions = std::make_unique<QTemporaryDir>();
    service.is_offered = true;
}

void PrintService::withdraw() {
    service.is_offered = false;
}

int PrintService::jobs() {
    return service.jobs;
}

PrintService::Job PrintService::last_job() {
    const std::lock_guard lock(service.mutex);
    return service.last_job;
}

// An empty reason refuses nothing, because emptiness is what marks a job as to be taken.
void PrintService::refuse_next(const QByteArray& reason) {
    const std::lock_guard lock(service.mutex);
    service.refusal = reason;
}

void PrintService::on_description(std::function<void()> given, std::function<void()> let_go) {
    const std::lock_guard lock(service.mutex);
    service.given = std::move(given);
    service.let_go = std::move(let_go);
}

}  // namespace pavex

using pavex::call;
using pavex::described;
using pavex::options_description;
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
    // A null name asks for the default printer, which is this one. It has no instances, so asking
    // for one finds nothing.
    if ((name && std::strcmp(name, pavex::PrintService::printer) != 0) || instance) return nullptr;
    cups_dest_t* const dest = described();
    if (dest) call(service.given);
    return dest;
}

void cupsFreeDests(int count, cups_dest_t* dests) {
    // The flag as it stands now decides who frees the list, so a list must be let go of under the
    // same offer that made it.
    if (!service.is_offered) return system_call<void(int, cups_dest_t*)>("cupsFreeDests")(count, dests);
    for (int each = 0; each < count; ++each) std::free(dests[each].name);
    std::free(dests);
    call(service.let_go);
}

const char* cupsGetPPD(const char* printer) {
    if (!service.is_offered) return system_call<const char*(const char*)>("cupsGetPPD")(printer);
    // A copy for each caller, as the system's service makes it: the caller removes it. None where memory runs short.
    static thread_local QByteArray name;
    const std::lock_guard lock(service.mutex);
    try {
        name = QFile::encodeName(service.descriptions->filePath(QString("%1.ppd").arg(++service.description)));
        // Closed at the end of the try block, so the text is wholly written out before the caller
        // gets the name. The running number gives every call a file of its own.
        QFile description(QFile::decodeName(name));
        const qint64 size = qint64(std::strlen(options_description));
        if (!description.open(QIODevice::WriteOnly) || description.write(options_description, size) != size) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The name belongs to the calling thread and stays good until that thread's next call.
    return name.constData();
}

int cupsPrintFile(const char* printer, const char* file, const char* title, int count, cups_option_t* options) {
    if (!service.is_offered) {
        return system_call<int(const char*, const char*, const char*, int, cups_option_t*)>("cupsPrintFile")(
            printer, file, title, count, options);
    }
    const std::lock_guard lock(service.mutex);
    if (!service.refusal.isEmpty()) {
        // Moves the reason out, so only this one job is refused. The 0 returned means no job; the
        // count and the last job stay as they were.
        service.last_error = std::exchange(service.refusal, {});
        return 0;
    }
    service.last_error.clear();
    try {
        pavex::PrintService::Job job{QString::fromUtf8(printer), QString::fromUtf8(title), {}, {}};
        QStringList listed;
        for (int each = 0; each < count; ++each)
            listed << QString::fromUtf8(options[each].name) + '=' + QString::fromUtf8(options[each].value);
        job.options = listed.join(';');
        QFile document(QFile::decodeName(file));
        // Read during the call, since the caller may remove its file afterwards. A file that
        // cannot be opened leaves the document empty, and the job still counts.
        if (document.open(QIODevice::ReadOnly)) job.document = document.readAll();
        service.last_job = std::move(job);
    } catch (const std::bad_alloc&) {
        // Taken all the same, as a service would take it: the test's memory ran short, not the printer's.
        service.last_job = {};
    }
    // The new count serves as the job's number: it starts at 1, so it is never mistaken for the 0
    // of a refusal.
    return ++service.jobs;
}

ipp_status_t cupsLastError() {
    if (!service.is_offered) return system_call<ipp_status_t()>("cupsLastError")();
    const std::lock_guard lock(service.mutex);
    return service.last_error.isEmpty() ? IPP_STATUS_OK : IPP_STATUS_ERROR_NOT_POSSIBLE;
}

const char* cupsLastErrorString() {
    if (!service.is_offered) return system_call<const char*()>("cupsLastErrorString")();
    const std::lock_guard lock(service.mutex);
    // The pointer leads into the shared state and holds only until the next cupsPrintFile changes
    // the error.
    return service.last_error.isEmpty() ? "successful-ok" : service.last_error.constData();
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name,readability-identifier-naming)
