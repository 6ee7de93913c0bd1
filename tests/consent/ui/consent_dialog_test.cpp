/*
 * Checks the legal text, the link between the agree box and the start button, and how
 * ConsentDialog::ensure() turns the user's answer into stored consent. The first test builds the
 * dialog without running it. The second goes through ensure() and reads the result back through
 * core::config, inside a temporary home, with its steps in order from two refusals to one
 * agreement.
 */
#include "consent/ui/consent_dialog.h"

#include "core/config.h"
#include "support/gui_util.h"
#include "support/test_util.h"
#include "support/widget_lookup.h"
#include "version.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

using consent::ConsentDialog;
using consent::LEGAL_TEXT;

namespace {

// Looked up by its visible label, so a new wording on the button has to be changed here too.
QPushButton* start_button(QWidget& dlg) { return testutil::find_button(&dlg, "동의하고 시작"); }

}  // namespace

TEST(Consent, TheTermsAndTheButtonState) {
    EXPECT_TRUE(LEGAL_TEXT.startsWith(QStringLiteral("[ ") + version::APP_NAME + " 이용약관 및 안내 ]  v" +
                                      version::APP_VERSION + "\n\n1. 서비스 개요\n   본 프로그램은"));
    EXPECT_TRUE(LEGAL_TEXT.contains("\n     · 익명 설치 식별자, 앱 버전, OS 정보\n"));
    EXPECT_TRUE(LEGAL_TEXT.endsWith("\n\n아래 [동의합니다]에 체크하시면 위 내용에 동의하는 것으로 간주됩니다.\n"));

    ConsentDialog dlg;
    EXPECT_EQ(dlg.size(), QSize(560, 560));
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(version::APP_NAME) + " · 이용 동의");
    EXPECT_FALSE(start_button(dlg)->isEnabled());
    testutil::named<QCheckBox>(dlg, "agree")->setChecked(true);
    EXPECT_TRUE(start_button(dlg)->isEnabled());
    testutil::named<QCheckBox>(dlg, "agree")->setChecked(false);
    EXPECT_FALSE(start_button(dlg)->isEnabled());
}

TEST(Consent, EnsureStoresTheVersionOnlyOnAgreement) {
    testutil::TempHome home;
    ASSERT_FALSE(core::config::has_consented());
    // Ticked, then closed with Esc: declined, nothing stored.
    testutil::on_next_modal([](QWidget* w) {
        // The handler is registered before ensure() is called, because ensure() returns only once
        // the dialog has been answered.
        auto* d = static_cast<ConsentDialog*>(w);
        testutil::named<QCheckBox>(*d, "agree")->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(ConsentDialog::ensure());
    // Read back from the settings as well, since a false return alone would not show that nothing
    // was stored.
    EXPECT_FALSE(core::config::has_consented());
    // The decline button.
    testutil::on_next_modal([](QWidget* w) { testutil::find_button(w, "동의 안 함 (종료)")->click(); });
    EXPECT_FALSE(ConsentDialog::ensure());
    // Agreed: stored, and the next start asks no more.
    testutil::on_next_modal([](QWidget* w) {
        auto* d = static_cast<ConsentDialog*>(w);
        testutil::named<QCheckBox>(*d, "agree")->setChecked(true);
        start_button(*d)->click();
    });
    EXPECT_TRUE(ConsentDialog::ensure());
    EXPECT_TRUE(core::config::has_consented());
    EXPECT_TRUE(ConsentDialog::ensure());  // no dialog: it would never be answered
}
