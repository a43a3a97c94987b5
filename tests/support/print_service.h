#pragma once

#include <functional>

namespace pavex {

/// A print service of the test's own, in the place of the system's while it is offered: one printer, the default,
/// which takes every job handed to it. Qt reaches it as it reaches the system's, through the print service's calls.
class PrintService {
public:
    static constexpr const char* printer = "考场打印机";

    /// Offers the printer, until withdraw(). Where it is not offered, the calls go to the system's service.
    static void offer();
    static void withdraw();
    /// How many jobs the printer has taken.
    static int jobs();
    /// Called each time that Qt has been given the printer's description, and when it lets go of it again.
    static void on_description(std::function<void()> given, std::function<void()> let_go);
};

}  // namespace pavex
