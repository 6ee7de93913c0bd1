#include "core/single_instance.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <cstdlib>
#include <string>
#include <vector>

using core::single_instance::SingleInstance;

namespace {

// A key no other test run uses, so that guards of parallel runs never meet.
QString unique_key() { return "Pindo-test-" + QUuid::createUuid().toString(QUuid::Id128); }

// Sets USERNAME and USER for one scope.
class UserEnv {
public:
    UserEnv(const char* username, const char* user) {
        save("USERNAME", username);
        save("USER", user);
    }
    ~UserEnv() {
        for (auto& [name, value, had] : _saved) {
            if (had)
                setenv(name, value.c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    void save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        _saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> _saved;
};

}  // namespace

TEST(SingleInstance, ChannelNameFromKeyAndUser) {
    struct Case {
        const char* username;
        const char* user;
        const char* expected;
    };
    const Case cases[] = {
        {"win-user", "posix-user", "K-win-user"},
        {"", "posix-user", "K-posix-user"},
        {nullptr, "bob", "K-bob"},
        {"", nullptr, "K-user"},
        {nullptr, "", "K-user"},
        {"../../tmp/x", "bob", "K-user"},
        {"a\\b", nullptr, "K-user"},
    };
    for (const Case& c : cases) {
        UserEnv env(c.username, c.user);
        EXPECT_EQ(SingleInstance("K").key().toStdString(), c.expected);
    }
}

TEST(SingleInstance, SecondStartRaisesTheFirst) {
    const QString key = unique_key();
    SingleInstance first(key);
    QSignalSpy raised(&first, &SingleInstance::activated);
    ASSERT_FALSE(first.already_running());

    // The channel lives in the user's own runtime folder.
    const QString name = first.server_name();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    EXPECT_TRUE(name.startsWith(runtime + "/")) << name.toStdString();
    EXPECT_TRUE(QFileInfo(name).exists());
    EXPECT_EQ(
        QFileInfo(name).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
        QFile::Permissions());

    SingleInstance second(key);
    EXPECT_TRUE(second.already_running());
    EXPECT_TRUE(raised.wait(10000));
    EXPECT_EQ(raised.count(), 1);  // one connection raises once, within the one read that saw "raise"

    SingleInstance third(key);
    EXPECT_TRUE(third.already_running());
    EXPECT_TRUE(raised.wait(10000));
    EXPECT_EQ(raised.count(), 2);
}

TEST(SingleInstance, OnlyRaiseRaises) {
    const QString key = unique_key();
    SingleInstance guard(key);
    QSignalSpy raised(&guard, &SingleInstance::activated);
    ASSERT_FALSE(guard.already_running());

    for (const QByteArray& message : {QByteArray("hello"), QByteArray("rais"), QByteArray("raise!"), QByteArray()}) {
        QLocalSocket client;
        client.connectToServer(guard.server_name());
        ASSERT_TRUE(client.waitForConnected(1000));
        if (!message.isEmpty()) {
            client.write(message);
            client.waitForBytesWritten(1000);
        }
        if (QByteArray("raise").startsWith(message)) {
            // A beginning of "raise" is kept until the client goes.
            client.disconnectFromServer();
        } else {
            // Anything else is refused as soon as it is read.
            EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 20000))
                << message.toStdString();
        }
    }

    // A client that says nothing and stays connected is dropped after a while;
    // connections are served in the order they came, so by then every message
    // above has been read, and none of them raised.
    QLocalSocket silent;
    silent.connectToServer(guard.server_name());
    ASSERT_TRUE(silent.waitForConnected(1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 20000));
    EXPECT_EQ(raised.count(), 0);
}

TEST(SingleInstance, StaleSocketIsReplacedAndCloseStopsListening) {
    const QString key = unique_key();
    QString name;
    {
        // A socket file left behind by an instance that died.
        SingleInstance probe(key);
        name = probe.server_name();
        QLocalServer dead;
        dead.listen(name);
        ASSERT_TRUE(QFileInfo(name).exists());
        dead.close();
        QFile f(name);
        if (!f.exists()) {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    SingleInstance guard(key);
    EXPECT_FALSE(guard.already_running());
    SingleInstance again(key);
    EXPECT_TRUE(again.already_running());

    guard.close();
    guard.close();  // a second close does nothing
    SingleInstance never(unique_key());
    never.close();  // nor does closing a guard that never listened
    SingleInstance after(key);
    EXPECT_FALSE(after.already_running());
}
