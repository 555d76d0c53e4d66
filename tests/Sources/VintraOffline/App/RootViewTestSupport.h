#pragma once

#include "App/RootView.h"
#include "Model/AppModel.h"

#include <QCoreApplication>

#include <memory>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

// Made before the fixture's members: the harness's model needs the application object.
struct ApplicationFirst {
    ApplicationFirst() { ensureApplication(); }
};

// The whole window over a model of the tests' library: the harness, its model and the root view shown at
// the window's usual size.
struct RootViewFixture : ApplicationFirst {
    // Writes `library` where the model reads it, starts the model and shows the root view over it.
    void showWith(const Library& library) {
        writeLibrary(harness, library);
        startModel();
        showView();
    }
    void startModel() { model = &harness.start(); }
    // The root view over the started model, shown and settled.
    void showView() {
        view = std::make_unique<RootView>(model, nullptr);
        view->resize(1300, 860);
        view->show();
        settle();
    }
    // The views follow the model once per event-loop pass.
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

    ModelHarness harness;
    AppModel* model = nullptr;
    std::unique_ptr<RootView> view;
};
