/*
 * Runs the Video Set wizard as a stack of three pages: the scan, the parameter page and the batch
 * page, driven by Back, Next, Finish and Cancel. Show is the one place that switches pages. It
 * gives a caption only to the page now shown, sets which buttons are visible, and starts a fresh
 * scan whenever the first page comes up. Leaving a page stops its work: the scan is toggled off,
 * the parameter page is told to Leave, and the batch page is Shut down. StopPages does all three
 * on Finish, Cancel and destruction. The players ticked on the first page are kept so that Back
 * from the batch page can enter the parameter page again with the same players.
 */
#include "companion/video_set_wizard.h"

#include "companion/batch_send.h"
#include "companion/hub_records.h"
#include "companion/set_param.h"
#include "platform/app_identity.h"
#include "platform/dialogs.h"
#include "platform/home.h"
#include "scan_dialog/scan_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// No page's caption carries the title word: the first page's is its own
// "Scan For Devices", and the later pages are found by theirs alone.
CVideoSetWizard::CVideoSetWizard(const QString& /*titlePrefix*/, const QString& tempFolder, QWidget* parent)
    : QDialog(parent)
{
    // Any language other than Chinese falls back to English, since Text only has these two
    // strings.
    language_ = platform::appLanguage() == platform::kLanguageChinese ? platform::kLanguageChinese
                                                                       : platform::kLanguageEnglish;
    stack_ = new QStackedWidget(this);
    select_ = new scan::ScanDialog(scan::VideoSetPageOptions(), QString(), stack_);
    param_ = new CSetParam(tempFolder, stack_);
    batch_ = new CBatchSend(tempFolder, stack_);
    stack_->addWidget(select_);
    stack_->addWidget(param_);
    stack_->addWidget(batch_);

    backButton_ = new QPushButton(Text("< Back", "< 上一步"), this);
    nextButton_ = new QPushButton(Text("Next >", "下一步 >"), this);
    finishButton_ = new QPushButton(Text("Finish", "完成"), this);
    cancelButton_ = new QPushButton(Text("Cancel", "取消"), this);
    // No button may be the dialog's default, so Enter pressed in a page's field does not trigger
    // Next, Finish or Cancel.
    for (QPushButton* b : {backButton_, nextButton_, finishButton_, cancelButton_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    QObject::connect(backButton_, &QPushButton::clicked, this, [this] { OnBack(); });
    QObject::connect(nextButton_, &QPushButton::clicked, this, [this] { OnNext(); });
    QObject::connect(finishButton_, &QPushButton::clicked, this, [this] { OnFinish(); });
    // Cancel goes through reject, which asks before closing. QDialog also sends Esc there.
    QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(backButton_);
    buttons->addWidget(nextButton_);
    buttons->addWidget(finishButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stack_, 1);
    layout->addLayout(buttons);
    resize(940, 600);
    // The first scan starts here, in the constructor, before the wizard is even shown.
    Show(0);
}

CVideoSetWizard::~CVideoSetWizard()
{
    StopPages();
}

QString CVideoSetWizard::Text(const char* english, const char* chinese) const
{
    return platform::pickText(language_, english, chinese);
}

int CVideoSetWizard::ActivePage() const
{
    return stack_->currentIndex();
}

void CVideoSetWizard::Show(int page)
{
    stack_->setCurrentIndex(page);
    // Only the active page answers to its caption.
    param_->setWindowTitle(page == 1 ? tollivar::kSetParamCaption.text(language_) : QString());
    batch_->setWindowTitle(page == 2 ? tollivar::kBatchSendCaption.text(language_) : QString());
    // This must follow the two lines above, because pages 1 and 2 lend the wizard the captions
    // those lines have just set.
    setWindowTitle(page == 0 ? select_->windowTitle() : stack_->currentWidget()->windowTitle());
    backButton_->setVisible(page > 0);
    nextButton_->setVisible(page < 2);
    finishButton_->setVisible(page == 2);
    if (page == 0)
        StartScan();
}

void CVideoSetWizard::StartScan()
{
    // Every visit scans afresh: the list is emptied and the ticks are gone.
    if (select_->IsScanning())
        select_->OnScanButton();
    // When idle, this one press starts the scan. When a scan was running, the press above stopped
    // it first, so this press starts a new one.
    select_->OnScanButton();
}

void CVideoSetWizard::StopPages()
{
    // OnScanButton toggles, so it is pressed only while a scan runs; pressing it when idle would
    // start one.
    if (select_ && select_->IsScanning())
        select_->OnScanButton();
    if (param_)
        param_->Leave();
    if (batch_)
        batch_->Shutdown();
}

void CVideoSetWizard::EnterParamPage(const std::vector<tollivar::TickedPlayer>& ticked)
{
    // Show(1) does not stop the scan itself, so it is stopped here before the page is left.
    if (select_->IsScanning())
        select_->OnScanButton();
    // Kept because Back from the batch page re-enters this page with the same players.
    ticked_ = ticked;
    // Show comes first so the parameter page already carries its caption, which the dispatcher
    // needs to reach it, when Activate runs.
    Show(1);
    param_->Activate(ticked_);
}

void CVideoSetWizard::OnNext()
{
    switch (ActivePage()) {
    case 0: {
        const scan::TickChoice choice = select_->CheckTicks();
        // A non-empty refusal text means the ticks are not accepted. The wizard stays on the scan
        // page after the warning.
        if (!choice.refusal.isEmpty()) {
            platform::messageBox(choice.refusal, QString(), platform::MsgButtons::Ok, platform::MsgIcon::Warning, this);
            return;
        }
        EnterParamPage(choice.players);
        return;
    }
    case 1:
        // A false answer from the parameter page keeps the wizard on page 1.
        if (!param_->OnNext())
            return;
        Show(2);
        // The batch page receives the devices the parameter page settled on, after it has become
        // the visible, captioned page.
        batch_->SetDevices(param_->Devices());
        return;
    default:
        return;
    }
}

void CVideoSetWizard::OnBack()
{
    switch (ActivePage()) {
    case 1:
        param_->Leave();
        Show(0);
        return;
    case 2:
        batch_->Shutdown();
        // Back from the batch page re-enters page 1 through EnterParamPage, so Activate runs again
        // with the kept players.
        EnterParamPage(ticked_);
        return;
    default:
        return;
    }
}

void CVideoSetWizard::OnFinish()
{
    StopPages();
    // QDialog::done is called directly, so reject's question is not asked on Finish.
    QDialog::done(QDialog::Accepted);
}

void CVideoSetWizard::reject()
{
    // Both the Cancel button and Esc land here, and a No keeps the wizard open with its pages
    // untouched.
    if (platform::messageBox(Text("Do you really want to exit?", "确定要退出吗？"), QString(),
                             platform::MsgButtons::YesNo, platform::MsgIcon::Question,
                             this) != platform::MsgResult::Yes)
        return;
    // A running batch ends cleanly: no timer or pause outlives the wizard.
    StopPages();
    QDialog::done(QDialog::Rejected);
}

void OpenVideoSetWizard(QWidget* parent, const QString& titlePrefix, const QString& tempFolder)
{
    // The wizard lives on the stack, and its destructor runs StopPages once exec returns.
    CVideoSetWizard wizard(titlePrefix, tempFolder, parent);
    wizard.exec();
}
