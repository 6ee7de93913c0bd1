// One running instance per user. The first start listens on a local channel
// named after the key and the user; a later start finds it there, asks it to
// come to the front with the message "raise" and ends.
//
// The channel is private to the user: on Linux its socket lives in the user's
// own runtime folder and is created for the user alone; on Windows the pipe
// admits the user alone.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace core::single_instance {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` + "-" + the user name ($USERNAME, else $USER, else "user"; a name
    // holding a path separator is not used, "user" is).
    explicit SingleInstance(const QString& key);

    // True when another instance of this user answered (it has been sent
    // "raise"); false when this process is now the one that listens. Blocks
    // for at most about 600 ms.
    bool already_running();

    // Stops listening; later starts no longer reach this instance.
    void close();

    // The channel name made from the key and the user name.
    const QString& key() const { return _key; }
    // Where the channel lives (the socket's path on Linux).
    QString server_name() const;

signals:
    // A later start asked this instance to come to the front.
    void activated();

private:
    void _on_new_connection();
    void _serve(QLocalSocket* conn);

    QString _key;
    QLocalServer* _server = nullptr;
};

}  // namespace core::single_instance
