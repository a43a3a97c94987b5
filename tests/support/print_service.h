#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace pavex {

/// A print service of the test's own, in the place of the system's while it is offered: one printer, the default,
/// which can print on both sides of the paper and takes every job handed to it. Qt and the program reach it as they
/// reach the system's, through the print service's calls.
class PrintService {
public:
    static constexpr const char* printer = "考场打印机";

    /// A job as the printer took it.
    struct Job {
        QString printer;
        QString title;
        QString options;      ///< as "name=value", in the order given, joined by ";"
        QByteArray document;  ///< the file that it was handed, as it read it
    };

    /// Offers the printer, until withdraw(). Where it is not offered, the calls go to the system's service.
    static void offer();
    static void withdraw();
    /// How many jobs the printer has taken.
    static int jobs();
    /// The job that the printer took last; an empty one before the first.
    static Job last_job();
    /// Refuses the next job handed to it, for the reason given, as the service says it.
    static void refuse_next(const QByteArray& reason);
    /// Called each time that Qt has been given the printer's description, and when it lets go of it again.
    static void on_description(std::function<void()> given, std::function<void()> let_go);
};

}  // namespace pavex
