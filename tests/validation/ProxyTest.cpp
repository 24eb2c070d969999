// Proxy handlers, the proxy dialog and fetching through a real proxy that asks
// for basic authentication.

#include "LoopbackServers.h"
#include "app/validation/EmptyProxy.h"
#include "app/validation/OSXProxy.h"
#include "app/validation/PreferencesProxy.h"
#include "app/validation/ProxyDialog.h"
#include "app/validation/StatusCodeValidator.h"
#include "app/validation/ValidateWebResource.h"
#include "app/validation/WaitWithQtEvents.h"
#include "tests/support/ModalAnswerer.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <preference/Preference.h>

using namespace QtDownloader;
using namespace ValidationTest;

namespace
{

void clearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
}

class ProxyHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        Preference::Initialize();
    }
    void TearDown() override { Preference::UnInitialize(); }

    static void store(const std::wstring& host, const std::wstring* port = nullptr)
    {
        auto preferences = Preference::Get(Preference::ScopeApplication);
        ASSERT_TRUE(preferences);
        ASSERT_TRUE(preferences->Write(ProxyHandler::PROXY_INFORMATION_PATH,
                                       ProxyHandler::PROXY_INFORMATION_HOST, host));
        if (port)
        {
            ASSERT_TRUE(preferences->Write(ProxyHandler::PROXY_INFORMATION_PATH,
                                           ProxyHandler::PROXY_INFORMATION_PORT, *port));
        }
    }

    static void storePort(int port)
    {
        auto preferences = Preference::Get(Preference::ScopeApplication);
        ASSERT_TRUE(preferences);
        ASSERT_TRUE(preferences->Write(ProxyHandler::PROXY_INFORMATION_PATH,
                                       ProxyHandler::PROXY_INFORMATION_PORT, port));
    }
};

// The dialog's radio buttons by caption.
QRadioButton* radio(QWidget* dialog, const QString& caption)
{
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>("proxyradiobutton"))
    {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

} // namespace

TEST_F(ProxyHandlerTest, CreateChoosesTheHandler)
{
    for (int value : {int(ProxyHandler::None), 3, 0, 42})
    {
        auto handler = ProxyHandler::Create(ProxyHandler::eProxyType(value));
        EXPECT_TRUE(dynamic_cast<EmptyProxy*>(handler.get())) << value;
        EXPECT_EQ(handler->GetType(), ProxyHandler::None);
        EXPECT_TRUE(handler->GetProxies().isEmpty());
        EXPECT_TRUE(handler->ReduceToOverride().isEmpty());
        EXPECT_FALSE(handler->ShouldBypass(QUrl("http://127.0.0.1/")));
    }
    auto system = ProxyHandler::Create(ProxyHandler::System);
    ASSERT_TRUE(dynamic_cast<OSXProxy*>(system.get()));
    EXPECT_EQ(system->GetType(), ProxyHandler::System);
    EXPECT_EQ(system->GetProxies().keys(), (QStringList{"http", "https"}));
    EXPECT_TRUE(dynamic_cast<OSXProxy*>(ProxyHandler::CreateSystemProxy().get()));

    // Nothing stored: the stored-proxy handler has nothing, so the system's is used.
    auto stored = ProxyHandler::Create(ProxyHandler::Preferences);
    ASSERT_TRUE(dynamic_cast<PreferencesProxy*>(stored.get()));
    EXPECT_EQ(stored->GetType(), ProxyHandler::None);
    EXPECT_TRUE(stored->GetProxies().isEmpty());
    EXPECT_TRUE(stored->ReduceToOverride().isEmpty());
    EXPECT_TRUE(
        dynamic_cast<OSXProxy*>(ProxyHandler::Create(ProxyHandler::PreferencesOrSystem).get()));
}

TEST_F(ProxyHandlerTest, StoredProxy)
{
    store(L"proxy.example.test");
    auto handler = ProxyHandler::Create(ProxyHandler::PreferencesOrSystem);
    ASSERT_TRUE(dynamic_cast<PreferencesProxy*>(handler.get()));
    EXPECT_EQ(handler->GetType(), ProxyHandler::Preferences);
    ASSERT_EQ(handler->GetProxies().keys(), QStringList{ProxyHandler::SCHEME_ALL});
    const QNetworkProxy proxy = handler->GetProxies().value("all");
    EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxy.port(), 8080) << "no stored port means 8080";
    EXPECT_TRUE(proxy.user().isEmpty());
    EXPECT_EQ(handler->ReduceToOverride(), "proxy.example.test:8080");

    storePort(3128);
    EXPECT_EQ(ProxyHandler::Create(ProxyHandler::Preferences)->ReduceToOverride(),
              "proxy.example.test:3128");

    // An unreadable or impossible port falls back to the default, not to an exception.
    const std::wstring text = L"many";
    store(L"proxy.example.test", &text);
    EXPECT_EQ(ProxyHandler::Create(ProxyHandler::Preferences)->ReduceToOverride(),
              "proxy.example.test:8080");
    for (int bad : {70000, -1})
    {
        storePort(bad);
        EXPECT_EQ(ProxyHandler::Create(ProxyHandler::Preferences)->ReduceToOverride(),
                  "proxy.example.test:8080");
    }
}

TEST_F(ProxyHandlerTest, SystemProxyFromTheEnvironment)
{
    auto empty = ProxyHandler::CreateSystemProxy();
    for (const QNetworkProxy& proxy : empty->GetProxies())
    {
        EXPECT_TRUE(proxy.hostName().isEmpty());
        EXPECT_EQ(proxy.port(), 0);
        EXPECT_EQ(proxy.type(), QNetworkProxy::DefaultProxy);
    }

    qputenv("http_proxy", "http://alice:s%40cret@127.0.0.1:3128");
    qputenv("https_proxy", "http://127.0.0.1:3129");
    auto system = ProxyHandler::CreateSystemProxy();
    const QNetworkProxy http = system->GetProxies().value("http");
    EXPECT_EQ(http.hostName(), "127.0.0.1");
    EXPECT_EQ(http.port(), 3128);
    EXPECT_EQ(http.user(), "alice");
    EXPECT_EQ(http.password(), "s@cret");
    const QNetworkProxy https = system->GetProxies().value("https");
    EXPECT_EQ(https.port(), 3129);
    EXPECT_TRUE(https.user().isEmpty());
    EXPECT_TRUE(system->ReduceToOverride().isEmpty());

    // Credentials go only to the proxy with that host and port.
    system->UpdateCredentials("127.0.0.1", 3129, "bob", "pw");
    EXPECT_EQ(system->GetProxies().value("https").user(), "bob");
    EXPECT_EQ(system->GetProxies().value("http").user(), "alice");
    system->UpdateCredentials("127.0.0.1", 1, "carol", "pw");
    EXPECT_EQ(system->GetProxies().value("https").user(), "bob");
    EXPECT_EQ(system->GetProxies().value("http").user(), "alice");
}

TEST(ProxyDialogTest, ChoosingAProxy)
{
    ProxyDialog dialog;
    QRadioButton* system = radio(&dialog, "Use System settings");
    QRadioButton* none = radio(&dialog, "No proxy");
    QRadioButton* other = radio(&dialog, "Use other proxy:");
    ASSERT_TRUE(system && none && other);
    auto* frame = dialog.findChild<QFrame*>("otherproxyframe");
    auto* host = dialog.findChild<QLineEdit*>("proxylineedit");
    ASSERT_TRUE(frame && host);
    EXPECT_FALSE(dialog.findChild<QLabel*>("proxylabel")->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.findChild<QLabel*>("realmlabel")->isVisibleTo(&dialog));

    dialog.SetSelectedProxy(ProxyHandler::Preferences);
    EXPECT_TRUE(other->isChecked());
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_EQ(dialog.GetSelectedProxy(), ProxyHandler::Preferences);

    none->click();
    EXPECT_EQ(dialog.GetSelectedProxy(), ProxyHandler::None);
    EXPECT_FALSE(frame->isEnabled());
    // Unchecking never changes the choice.
    dialog.SelectSystemProxy(false);
    dialog.SelectOtherProxy(false);
    EXPECT_EQ(dialog.GetSelectedProxy(), ProxyHandler::None);
    system->click();
    EXPECT_EQ(dialog.GetSelectedProxy(), ProxyHandler::System);

    dialog.SetSelectedProxy(ProxyHandler::PreferencesOrSystem);
    EXPECT_FALSE(system->isChecked() || none->isChecked() || other->isChecked());
    EXPECT_EQ(dialog.GetSelectedProxy(), ProxyHandler::PreferencesOrSystem);

    // Typed values reach the getters; the port takes digits up to 65535 only.
    other->click();
    host->setText("proxy.example.test");
    auto* port = dialog.findChildren<QLineEdit*>().at(1);
    ASSERT_EQ(port->text(), "0");
    port->clear();
    port->insert("99999");
    EXPECT_EQ(dialog.GetProxyPort(), 0) << "no port beyond 65535";
    port->clear();
    port->insert("3128");
    dialog.SetUsername("alice");
    dialog.SetPassword("secret");
    EXPECT_EQ(dialog.GetProxyHost(), "proxy.example.test");
    EXPECT_EQ(dialog.GetProxyPort(), 3128);
    EXPECT_EQ(dialog.GetUsername(), "alice");
    EXPECT_EQ(dialog.GetPassword(), "secret");
}

TEST(ProxyDialogTest, PasswordRequestMode)
{
    ProxyDialog dialog;
    dialog.SetPasswordRequestMode("127.0.0.1", 3128, "Corporate proxy");
    dialog.show();
    for (QRadioButton* button : dialog.findChildren<QRadioButton*>("proxyradiobutton"))
        EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(dialog.findChild<QFrame*>("otherproxyframe")->isEnabled());
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("proxylineedit")->isEnabled());
    EXPECT_EQ(dialog.findChild<QLineEdit*>("proxylineedit")->text(), "127.0.0.1");
    EXPECT_EQ(dialog.findChild<QLabel*>("proxylabel")->text(), "Type your user name and password.");
    EXPECT_EQ(dialog.windowTitle(), "Authentication Required");
    EXPECT_TRUE(dialog.findChild<QLabel*>("realmlabel")->isVisible());
    EXPECT_EQ(dialog.findChild<QLabel*>("realmlabel")->text(), "Corporate proxy");

    // A title and text given before are kept; no realm, no realm label.
    ProxyDialog titled;
    titled.setWindowTitle("Proxy login");
    titled.SetInfoText("Log in, please.");
    titled.SetPasswordRequestMode("127.0.0.1", 3128, QString());
    titled.show();
    EXPECT_EQ(titled.windowTitle(), "Proxy login");
    EXPECT_EQ(titled.findChild<QLabel*>("proxylabel")->text(), "Log in, please.");
    EXPECT_FALSE(titled.findChild<QLabel*>("realmlabel")->isVisible());
}

TEST(ProxyDialogTest, CredentialsPrompt)
{
    clearProxyEnvironment();
    qputenv("http_proxy", "http://127.0.0.1:3128");
    auto handler = ProxyHandler::CreateSystemProxy();
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, "127.0.0.1", 3128, "stored", "old");
    QAuthenticator authenticator;

    // Prefilled from the proxy record; typed values go to the authenticator and handler.
    TestSupport::CModalAnswerer answerer(TestSupport::CModalAnswerer::HandlersOnly);
    QString seenUser;
    // Answers the next prompt with user and password, noting the user it offered.
    const auto answerPrompt =
        [&answerer, &seenUser](const QString& user, const QString& password, bool accept)
    {
        answerer.once(
            [&seenUser, user, password, accept](QDialog* modal)
            {
                auto* dialog = qobject_cast<ProxyDialog*>(modal);
                if (!dialog)
                    return false;
                seenUser = dialog->GetUsername();
                dialog->SetUsername(user);
                dialog->SetPassword(password);
                if (accept)
                    dialog->accept();
                else
                    dialog->reject();
                return true;
            });
    };
    answerPrompt("user", "pass", true);
    EXPECT_TRUE(
        ProxyDialog::HandleProxyAuthentication(nullptr, handler.get(), proxy, &authenticator));
    EXPECT_EQ(seenUser, "stored");
    EXPECT_EQ(authenticator.user(), "user");
    EXPECT_EQ(authenticator.password(), "pass");
    EXPECT_EQ(handler->GetProxies().value("http").user(), "user");
    EXPECT_EQ(handler->GetProxies().value("http").password(), "pass");

    // Rejected: nothing changes.
    answerPrompt("someone", "other", false);
    EXPECT_FALSE(
        ProxyDialog::HandleProxyAuthentication(nullptr, handler.get(), proxy, &authenticator));
    EXPECT_EQ(seenUser, "user") << "the authenticator's user comes first";
    EXPECT_EQ(authenticator.user(), "user");
    EXPECT_EQ(authenticator.password(), "pass");
    EXPECT_EQ(handler->GetProxies().value("http").user(), "user");
}

namespace
{

class RealProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        ASSERT_TRUE(m_Server.isRunning()) << "the loopback web server did not start";
        ASSERT_TRUE(m_Proxy.isRunning()) << "tinyproxy did not start";
    }

    // Runs the check; returns the failure reason, or "passed".
    static QString run(ValidateWebResource& check)
    {
        QString result;
        QObject::connect(&check, &ValidateWebResource::validationSucceeded,
                         [&result] { result = "passed"; });
        QObject::connect(&check, &ValidateWebResource::validationFailed,
                         [&result](const QString& reason) { result = reason; });
        QTimer::singleShot(0, &check, &ValidateWebResource::run);
        QtPort::WaitWithQtEvents waiter([&result] { return result.isNull(); });
        EXPECT_TRUE(waiter.Wait(60000));
        return result;
    }

    WebServer m_Server;
    ProxyServer m_Proxy;
};

} // namespace

TEST_F(RealProxyTest, TypedCredentials)
{
    ValidateWebResource check(m_Server.url("/ok"));
    check.addValidator(std::make_shared<StatusCodeValidator>(StatusCodeValidator::Group2xx));
    check.setProxyInformation("127.0.0.1", m_Proxy.port(), "user", "pass");
    EXPECT_EQ(run(check), "passed");
    EXPECT_EQ(m_Server.requests(), QStringList{"/ok (proxy)"});

    // tinyproxy refuses wrong credentials with a 401 of its own, which reads as
    // the server's answer.
    ValidateWebResource wrong(m_Server.url("/xml"));
    wrong.addValidator(std::make_shared<StatusCodeValidator>(StatusCodeValidator::Group2xx));
    wrong.setProxyInformation("127.0.0.1", m_Proxy.port(), "user", "wrong");
    EXPECT_EQ(run(wrong), "Received unexpected HTTP status code: 401");

    // No credentials and nobody to ask: the network layer gives up on the proxy.
    ValidateWebResource none(m_Server.url("/xml"));
    none.setProxyInformation("127.0.0.1", m_Proxy.port(), QString(), QString());
    EXPECT_EQ(run(none), QString("The proxy 127.0.0.1:%1 failed: Proxy requires authentication")
                             .arg(m_Proxy.port()));
    EXPECT_EQ(m_Server.requests(), QStringList{"/ok (proxy)"}) << "the proxy let nothing through";
}

TEST_F(RealProxyTest, StoredSystemCredentials)
{
    qputenv("http_proxy", QString("http://user:pass@127.0.0.1:%1").arg(m_Proxy.port()).toUtf8());
    ValidateWebResource check(m_Server.url("/wsdl"));
    EXPECT_EQ(run(check), "passed");
    EXPECT_EQ(m_Server.requests(), QStringList{"/wsdl (proxy)"});

    // A direct connection ignores the system's proxy.
    qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(freePort()).toUtf8());
    ValidateWebResource direct(m_Server.url("/ok"));
    direct.setDirectConnection(true);
    EXPECT_EQ(run(direct), "passed");
    EXPECT_EQ(m_Server.requests(), (QStringList{"/wsdl (proxy)", "/ok"}));
}

TEST_F(RealProxyTest, PromptedCredentials)
{
    qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(m_Proxy.port()).toUtf8());
    ValidateWebResource check(m_Server.url("/ok"));
    int prompts = 0;
    TestSupport::CModalAnswerer answerer(TestSupport::CModalAnswerer::HandlersOnly);
    QObject::connect(
        &check, &ValidateWebResource::proxyAuthenticationRequired,
        [&prompts, &answerer](const QNetworkProxy& proxy, QAuthenticator* authenticator)
        {
            ++prompts;
            answerer.once(
                [](QWidget* modal)
                {
                    auto* dialog = qobject_cast<ProxyDialog*>(modal);
                    if (!dialog)
                        return false;
                    dialog->SetUsername("user");
                    dialog->SetPassword("pass");
                    findButton(dialog, "&OK") ? findButton(dialog, "&OK")->click()
                                              : dialog->accept();
                    return true;
                });
            ProxyDialog::HandleProxyAuthentication(nullptr, nullptr, proxy, authenticator);
        });
    EXPECT_EQ(run(check), "passed");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(m_Server.requests(), QStringList{"/ok (proxy)"});
}

TEST_F(RealProxyTest, TheTimeLimitStandsStillWhileThePromptIsOpen)
{
    // The prompt stays open three times as long as the whole check may take.
    ValidateWebResource check(m_Server.url("/ok"), nullptr, 1000);
    check.setProxyInformation("127.0.0.1", m_Proxy.port(), QString(), QString());
    QObject::connect(&check, &ValidateWebResource::proxyAuthenticationRequired,
                     [](const QNetworkProxy&, QAuthenticator* authenticator)
                     {
                         QEventLoop typing;
                         QTimer::singleShot(3000, &typing, &QEventLoop::quit);
                         typing.exec();
                         authenticator->setUser("user");
                         authenticator->setPassword("pass");
                     });
    EXPECT_EQ(run(check), "passed");
    EXPECT_FALSE(check.timedOut());
    EXPECT_EQ(m_Server.requests(), QStringList{"/ok (proxy)"});
}
