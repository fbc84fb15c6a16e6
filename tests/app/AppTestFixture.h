// Shared set-up of the GUI tests: a temporary translation file, the link system with the image and
// panel services, scripted prompts (also the program's, for the parts around the screens), and
// helpers. Each test builds its own globals and tears them down again, so no
// test sees another's state; nothing touches the user's real settings or data.
#pragma once

#include "visual/NoxForm.h"
#include "noxsystem/NoxSystem.h"
#include "shell/Translations.h"
#include "app/services/ImageLists.h"
#include "app/services/Messages.h"
#include "app/services/PanelAdjust.h"
#include "app/services/AppPaths.h"
#include "../support/ScriptedPrompts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <string>

// The program's images live in the source tree; tests read them there.
inline QString SourceImagesDir() { return QStringLiteral(TW_SOURCE_DIR "/data/images"); }

inline void WriteTextFile(const QString &path, const std::string &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text.data(), static_cast<qint64>(text.size()));
}

class AppTest : public ::testing::Test {
protected:
    // The translation file's text; the default is one section without keys.
    virtual std::string LangText() const { return "[enUS]\n"; }

    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        const QString lang = m_tmp.filePath(QStringLiteral("test.lang"));
        WriteTextFile(lang, LangText());
        TTranslations::TOptions options;
        options.fileName = lang.toStdString();
        options.systemLanguage = "enUS";
        options.harvest = false;
        CreateTranslations(options);
        CreateNoxSystem();
        AppPaths::SetResourceDirOverride(SourceImagesDir());
        NoxSystemRef().RegisterService(IImageLists::IID, std::make_shared<TImageLists>(SourceImagesDir()));
        NoxSystemRef().RegisterService(IPanelAdjust::IID, std::make_shared<TNoxPanelAdjust>());
        Messages::SetPrompts(&m_prompts);
    }

    void TearDown() override
    {
        // Frames scheduled for deletion must go before the link system checks for leaks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (TNoxSystem *system = NoxSystem()) {
            system->UnregisterService(IImageLists::IID);
            system->UnregisterService(IPanelAdjust::IID);
            for (int id : system->ControlIDs())
                system->UnregisterControl(id);
            EXPECT_EQ(system->LinkCount(), 0) << "links leaked by the test";
            if (system->LinkCount() == 0)
                DestroyNoxSystem();
        }
        DestroyTranslations();
        AppPaths::SetResourceDirOverride(QString());
        Messages::SetPrompts(nullptr);
    }

    QString TempPath(const QString &name) const { return m_tmp.filePath(name); }
    // What every question, message and dialog of the test was, and how they are answered.
    testsupport::ScriptedPrompts &Prompts() { return m_prompts; }

private:
    QTemporaryDir m_tmp;
    testsupport::ScriptedPrompts m_prompts;
};

// main() of every GUI test program: a QApplication on the offscreen platform around GoogleTest.
#define TW_GUI_TEST_MAIN()                                                                                             \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                                       \
        QApplication app(argc, argv);                                                                                  \
        ::testing::InitGoogleTest(&argc, argv);                                                                        \
        return RUN_ALL_TESTS();                                                                                        \
    }
