#pragma once

// A scripted SMTP peer for tests: listens on 127.0.0.1, takes one connection, and runs its
// script step by step while it records every byte it receives. It can refuse at any step
// (the reply is whatever the script says), stall, close, or answer in pieces.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedSmtpServer {
public:
    ScriptedSmtpServer();
    ~ScriptedSmtpServer();
    ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
    ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

    // Script building, before Start().
    ScriptedSmtpServer& Reply(std::string text);
    ScriptedSmtpServer& ReplyInPieces(std::vector<std::string> pieces, int gap_ms);
    ScriptedSmtpServer& ExpectLine();  // one command line, up to CR LF
    ScriptedSmtpServer& ExpectData();  // the mail data, up to the end-of-data marker
    ScriptedSmtpServer& Stall();       // reads and answers nothing until Release()
    ScriptedSmtpServer& CloseConnection();
    // Sends `line` over and over until the client closes (a peer that never stops talking).
    ScriptedSmtpServer& Flood(std::string line);

    // The ordinary conversation with the given replies, through the end of the data.
    static constexpr const char* kGreeting = "220 test.example ESMTP ready\r\n";
    ScriptedSmtpServer& Envelope(const std::string& helo = "250 test.example\r\n",
                                 const std::string& mail = "250 sender ok\r\n",
                                 const std::string& rcpt = "250 recipient ok\r\n",
                                 const std::string& data = "354 go ahead\r\n");
    ScriptedSmtpServer& DataAndQuit(const std::string& end = "250 queued\r\n");

    void Start();
    std::uint16_t Port() const { return port_; }
    void Release();

    // Every byte received so far.
    std::string Received();
    // True once the script has run and the client has closed its end.
    bool WaitClientClosed(int timeout_ms);
    bool ClientClosed();
    // True once the script has reached its Stall() step (and, unreleased, stays there).
    bool WaitStalled(int timeout_ms);
    bool Stalled();
    // True when the client sent anything while a reply was still on its way (before the
    // reply's last piece went out), or more than the one line or data block awaited.
    bool SpokeOutOfTurn();

    // A reply written one byte at a time.
    static std::vector<std::string> Bytes(const std::string& text);

private:
    struct Action {
        enum Kind { Send, SendPieces, Line, Data, StallUntilReleased, Close, SendForever } kind;
        std::vector<std::string> texts;
        int gap_ms = 0;
    };

    void Run();
    bool Fill();  // one read into pending_; false at end of stream or when stopping
    bool ReadUntil(const std::string& marker);
    bool SendAll(const std::string& text);
    // Notes whether the client has sent something that nothing asked for yet.
    void CheckQuiet();
    void SendUntilClosed(const std::string& text);

    std::vector<Action> script_;
    int listen_fd_ = -1;
    int conn_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::string pending_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    bool released_ = false;
    bool stalled_ = false;  // at the stall step, not yet released
    bool out_of_turn_ = false;
    bool client_closed_ = false;
    bool stopping_ = false;
};
