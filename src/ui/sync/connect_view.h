#pragma once
// The connect view of the sync screen, shown while the shop is offline or its online
// login has ended: sign-up for a new online shop or log-in to an existing one, then the
// join (merge, upload or download) behind a progress dialog. After the login ended
// (`signedOut`) it serves to log in again: the same online shop then merges and asks
// nothing; another shop is asked how to join like any first log-in.
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

#include "sync/sync_service.h"

class QLabel;

namespace tankora {

class AppState;
class Button;
class EmailCodeField;
class EmailField;
class PasswordField;
class PhoneField;
class SectionHeader;
class SegmentedChoice;
class Spinner;
class TxtField;
class FormError;

class ConnectView : public QWidget {
    Q_OBJECT
  public:
    ConnectView(bool fromSetup, bool signedOut, SyncService* sync, AppState* app, QWidget* parent = nullptr);
    ~ConnectView() override;

    bool fromSetup() const { return fromSetup_; }
    bool signedOut() const { return signedOut_; }
    // Which form is shown: sign-up (true) or log-in.
    bool signupShown() const { return signup_; }
    // A connect run is going: from the button's press to the end of the join.
    bool busy() const { return busy_; }
    // The e-mail code field is shown (the service asks for codes, or said so).
    bool codeShown() const { return showCode_; }
    // The last failure's words above the button, until the user acts on the form; empty
    // when none is shown.
    QString errorText() const;

  private:
    void setSignup(bool on);
    void setShowCode(bool on);
    void setBusy(bool on);
    // The main button: checks the form, then signs up or logs in and joins.
    void connectNow();
    void withAccount(const OnlineAccount& account);
    void chooseMode(const OnlineAccount& account, std::function<void(std::optional<JoinMode>)> then);
    void run(const OnlineAccount& account, JoinMode mode);
    // A failure of the run: the message above the button and as an error toast, the busy
    // state ended.
    void failed(std::exception_ptr e);
    QList<TxtField*> formFields() const;

    bool fromSetup_;
    bool signedOut_;
    QPointer<SyncService> sync_;
    QPointer<AppState> app_;
    bool signup_;
    bool busy_ = false;
    bool showCode_ = false;

    SegmentedChoice* switch_ = nullptr;
    SectionHeader* formTitle_;
    QWidget* signupBox_;
    QWidget* loginBox_;
    TxtField* login_;
    TxtField* shop_;
    TxtField* owner_;
    PhoneField* phone_;
    EmailField* email_;
    EmailCodeField* code_;
    QWidget* forgot_;
    PasswordField* password_;
    Button* main_;
    FormError* error_;
    QPointer<QWidget> sheet_;
    bool closing_ = false;
};

// The join choice: the counts of both sides, then merge (recommended), upload (owners
// only) and download. Closes with the chosen JoinMode, or nothing on "Cancel".
class ChooseSheet : public QWidget {
    Q_OBJECT
  public:
    ChooseSheet(const QMap<QString, qint64>& local, const QMap<QString, qint64>& server, bool isOwner,
                QWidget* parent = nullptr);
};

// The join's progress: a spinner and the step under way ("working_" + step; "sync"
// for an empty step).
class JoinProgress : public QWidget {
    Q_OBJECT
  public:
    explicit JoinProgress(QWidget* parent = nullptr);
    void setStep(const QString& step);
    QString text() const;

  private:
    QLabel* label_;
};

}  // namespace tankora
