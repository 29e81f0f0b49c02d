#pragma once
#include "Inpainting/CoreMLLaMaResolver.h"
#include "Restoration/ModelLocations.h"
#include "Support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quill::test {

// Resources holding one of the project's tiny inpainting models as "LaMa.onnx";
// the shared resolver is emptied before and after each test.
class LaMaResources : public ::testing::Test {
protected:
    void SetUp() override {
        setApplicationResourcesDirectory(resources_.path());
        CoreMLLaMaResolver::releaseCachedModel();
        CoreMLLaMaResolver::setSessionLoaderForTesting({});
    }
    void TearDown() override {
        CoreMLLaMaResolver::setSessionLoaderForTesting({});
        CoreMLLaMaResolver::releaseCachedModel();
        setApplicationResourcesDirectory({});
    }

    // Installs the generated model "LaMa<variant>.onnx" as the application's model.
    void install(const char* variant) {
        const QString path = resources_.file(QStringLiteral("LaMa.onnx"));
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(modelPath(variant), path));
    }
    static QString modelPath(const char* variant) {
        return QStringLiteral(QUILL_TEST_MODELS "/LaMa") + QLatin1String(variant) + QStringLiteral(".onnx");
    }
    static std::shared_ptr<const MLModel> load(const char* variant) {
        auto m = MLModel::load(modelPath(variant), MLComputeUnits::cpuOnly);
        EXPECT_TRUE(m) << variant;
        return m ? *m : nullptr;
    }

    IsolatedEnvironment environment_;
    TempDir resources_;
};

}  // namespace quill::test
