// The once-per-run version check, the installer download with its display
// in the info area, and opening the About dialog.
//
// The installer only ever runs after HTTPGet2 has verified its detached
// signature (RequireSignature): OnDoneFile means a complete, verified file.
// When it cannot be started the program says so and keeps running.
#include <QDesktopServices>
#include <QProgressBar>
#include <QUrl>

#include "application.h"
#include "form1.h"
#include "form4.h"
#include "http_get.h"
#include "installer_start.h"
#include "narrow_text.h"
#include "update_settings.h"

namespace {

// A version answer is a short text; an installer well under Qt's int range
// of the progress bar.
constexpr int64_t kMaxVersionAnswer = 64 * 1024;
constexpr int64_t kMaxInstaller = int64_t{1} << 30;

}  // namespace

void TForm1::CreateUpdateComponents() {
  // The components' events are handlers like any other: through the adaptor.
  HTTPGet1 = new THTTPGet(this);
  HTTPGet1->setObjectName(QStringLiteral("HTTPGet1"));
  HTTPGet1->MaxSize = kMaxVersionAnswer;
  HTTPGet1->OnDoneString = ShowingErrors(this, &TForm1::HTTPGet1DoneString);
  HTTPGet1->OnError = ShowingErrors(this, &TForm1::HTTPGet1Error);

  HTTPGet2 = new THTTPGet(this);
  HTTPGet2->setObjectName(QStringLiteral("HTTPGet2"));
  HTTPGet2->MaxSize = kMaxInstaller;
  HTTPGet2->RequireSignature = true;
  HTTPGet2->OnProgress = ShowingErrors(this, &TForm1::HTTPGet2Progress);
  HTTPGet2->OnDoneFile = ShowingErrors(this, &TForm1::HTTPGet2DoneFile);
  HTTPGet2->OnError = ShowingErrors(this, &TForm1::HTTPGet2Error);
}

void TForm1::OpenDesktopUrl(const QUrl& url) {
  if (OpenUrlHook)
    OpenUrlHook(url);
  else
    QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------- version check

void TForm1::StartVersionCheck() {
  const std::string server = update::Server(Settings.get(), kSettingsSection);
  // No update server: this build is updated by other means.
  if (server.empty()) return;
  const QUrl url = update::VersionRequestUrl(server);
  if (!url.isValid()) {
    HTTPGet1Error(HTTPGet1);
    return;
  }
  HTTPGet1->URL = url.toEncoded().toStdString();
  HTTPGet1->GetString();
}

void TForm1::HTTPGet1DoneString(THTTPGet* Sender, const std::string& Result) {
  (void)Sender;
  // Byte for byte: any other text, newer, older or odd, is an update.
  if (Result == AppVersion) return;
  RestoreFromTray();
  const QString text = QStringLiteral("Update was found !\r\n\r\nCurrent version: ") + NarrowToWide(AppVersion) +
                       QStringLiteral("\r\n") + QStringLiteral("Available version: ") + NarrowToWide(Result) +
                       QStringLiteral("\r\n\r\n") +
                       QStringLiteral("Update now ?\r\n\"Yes\" will open web browser with downlaod section for the "
                                      "software.");
  if (!ActiveDialogs().AskYesCancel(QString::fromUtf8(kApplicationTitle), text, Dialogs::Icon::Information)) return;
  const QUrl page = update::DownloadPageUrl(update::Server(Settings.get(), kSettingsSection));
  if (page.isValid()) OpenDesktopUrl(page);
}

void TForm1::HTTPGet1Error(THTTPGet* Sender) {
  (void)Sender;
  ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle), QStringLiteral("Error downloading update info"),
                          Dialogs::Icon::Error);
}

// ---------------------------------------------------------------- installer download

void TForm1::StartInstallerDownload() {
  const std::string server = update::Server(Settings.get(), kSettingsSection);
  if (server.empty()) return;
  const QUrl url = update::InstallerUrl(server);
  if (!url.isValid()) {
    if (!HTTPGet2->Running()) HTTPGet2Error(HTTPGet2);
    return;
  }
  HTTPGet2->FileName = ApplicationFile(QStringLiteral("install.exe"));
  HTTPGet2->URL = url.toEncoded().toStdString();
  HTTPGet2->SignatureKey = update::PublicKey(Settings.get(), kSettingsSection);
  HTTPGet2->GetFile();
}

void TForm1::HTTPGet2Progress(THTTPGet* Sender, int64_t TotalSize, int64_t Readed) {
  (void)Sender;
  InfoPanel->hide();
  if (sPanel8->isHidden()) {
    // The display takes the whole info area, the label's place included.
    sPanel8->setGeometry(sPanel4->contentsRect());
    sProgressBar1->setGeometry(4, sLabel3->height() + 2, sPanel8->width() - 8, sPanel8->height() - sLabel3->height() - 6);
    sPanel8->show();
  }
  // Qt's bar ignores a position beyond its maximum, so the maximum comes
  // first; a maximum of 0 (no length announced) shows a busy bar.
  sProgressBar1->setMaximum(static_cast<int>(std::min<int64_t>(TotalSize, kMaxInstaller)));
  sProgressBar1->setValue(static_cast<int>(std::min<int64_t>(Readed, kMaxInstaller)));
}

void TForm1::HTTPGet2DoneFile(THTTPGet* Sender, const QString& FileName, int64_t FileSize) {
  (void)Sender;
  (void)FileSize;
  // Verified by HTTPGet2; started as a program of its own, never through
  // the desktop's open action, which would pick a handler by file type.
  QString why;
  if (!StartInstaller(FileName, ApplicationFolder(), &why)) {
    // Ending now would leave the user with neither the update nor the
    // program, and no word why.
    ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle), QStringLiteral("Error starting update\r\n\r\n") + why,
                            Dialogs::Icon::Error);
    return;
  }
  Exit1Click();
}

void TForm1::HTTPGet2Error(THTTPGet* Sender) {
  (void)Sender;
  ActiveDialogs().Message(QString::fromUtf8(kApplicationTitle), QStringLiteral("Error downloading update"),
                          Dialogs::Icon::Error);
}

// ---------------------------------------------------------------- about

void TForm1::About1Click() {
  if (!Form4) return;
  Form4->Version->setText(NarrowToWide(AppVersion));
  Form4->ShowModal();
}
