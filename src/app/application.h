#pragma once

#include <memory>

#include "app/main_window.h"
#include "installation/installation.h"

namespace pavex {

/// Prepares the running QApplication for the program's windows. Once for each process.
void set_up_application();

/// One run of the program on a data folder, from the connection to the database to its end.
class Application {
public:
    Application(const Installation& installation, const QString& data_folder);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application();

    /// Null if the program can't run; the operator has then been told.
    MainWindow* main_window() const { return w_main.get(); }

private:
    std::unique_ptr<MainWindow> w_main;
};

}  // namespace pavex
