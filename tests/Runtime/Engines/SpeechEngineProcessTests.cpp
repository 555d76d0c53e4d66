// ctest-label: engines
// The speech engine as a process (its fake recogniser), for what only a whole process shows: a session
// that lives through the engine being stopped and continued.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;

const std::string kKey(64, 'k');
// Bounds for what happens promptly; they only limit how long a broken build hangs.
constexpr auto kPatience = 60s;

template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

// The state letters of every thread of a process ('S' sleeping, 'T' stopped, ...).
std::string threadStates(pid_t pid) {
    std::string states;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "stat");
        std::stringstream text;
        text << in.rdbuf();
        const std::string stat = text.str();
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size()) states += stat[close + 2];
    }
    return states;
}

// speech-engine serve --fake on a free port, its standard error read until it says where it listens.
class SpeechEngineProcess {
  public:
    SpeechEngineProcess() {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        std::vector<std::string> arguments = {SPEECH_ENGINE_PATH, "serve", "--host", "127.0.0.1", "--port", "0",
                                              "--model", "unused", "--fake"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string key = "KORVEL_SERVE_API_KEY=" + kKey;
        char* environment[] = {key.data(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environment) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        output_ = output[0];
        port_ = readPort();
    }
    ~SpeechEngineProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    SpeechEngineProcess(const SpeechEngineProcess&) = delete;
    SpeechEngineProcess& operator=(const SpeechEngineProcess&) = delete;

    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }
    const std::string& output() const { return text_; }

  private:
    uint16_t readPort() {
        const std::string marker = "listening on 127.0.0.1:";
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            const size_t at = text_.find(marker);
            if (at != std::string::npos && text_.find('\n', at) != std::string::npos)
                return static_cast<uint16_t>(std::stoi(text_.substr(at + marker.size())));
            pollfd entry{output_, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t count = read(output_, buffer, sizeof buffer);
            if (count <= 0) break;
            text_.append(buffer, static_cast<size_t>(count));
        }
        return 0;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    uint16_t port_ = 0;
    std::string text_;
};

using ClientSocket = websocket::stream<tcp::socket>;

// The next message within the test's patience; empty when none came or the session ended.
std::optional<nlohmann::json> nextMessage(ClientSocket& socket) {
    pollfd entry{socket.next_layer().native_handle(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0)
        return std::nullopt;
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket.read(buffer, error);
    if (error) return std::nullopt;
    return nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
}

// How a session ended after its last message. Read without a poll: the close frame may have come with that
// message and wait in the stream's buffer, where a poll of the socket does not see it (the server bounds its
// own wait for the closing handshake, so this returns).
boost::system::error_code sessionEnd(ClientSocket& socket) {
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket.read(buffer, error);
    return error;
}

// The engine stopped while a session waits for the client's next message, then continued: the session
// goes on and its utterance ends with its last final and a normal close.
TEST(SpeechEngineProcess, ASessionLivesThroughTheEngineBeingStoppedAndContinued) {
    SpeechEngineProcess engine;
    ASSERT_GT(engine.pid(), 0);
    ASSERT_NE(engine.port(), 0) << engine.output();

    asio::io_context context;
    ClientSocket socket(context);
    socket.next_layer().connect({asio::ip::make_address("127.0.0.1"), engine.port()});
    socket.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(boost::beast::http::field::authorization, "Bearer " + kKey);
    }));
    socket.handshake("127.0.0.1:" + std::to_string(engine.port()), "/v1/audio/transcriptions/realtime");
    socket.text(true);
    socket.write(asio::buffer(
        std::string(R"({"type":"start","id":"1","language":"auto","sample_rate":16000,"encoding":"pcm_s16le"})")));
    const std::vector<int16_t> partial(4800);  // one partial's worth
    socket.binary(true);
    socket.write(asio::buffer(partial.data(), partial.size() * 2));
    auto first = nextMessage(socket);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value("type", ""), "partial");

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Every thread asleep: the session's is waiting for the client's next message.
        ASSERT_TRUE(eventually([&] {
            const std::string states = threadStates(engine.pid());
            return !states.empty() && states.find_first_not_of('S') == std::string::npos;
        })) << threadStates(engine.pid());
        ASSERT_EQ(kill(engine.pid(), SIGSTOP), 0);
        ASSERT_TRUE(eventually([&] {
            const std::string states = threadStates(engine.pid());
            return !states.empty() && states.find_first_not_of('T') == std::string::npos;
        })) << threadStates(engine.pid());
        ASSERT_EQ(kill(engine.pid(), SIGCONT), 0);
        boost::system::error_code error;
        socket.write(asio::buffer(partial.data(), partial.size() * 2), error);
        ASSERT_FALSE(error) << "the session ended when the engine was continued: " << error.message();
        auto next = nextMessage(socket);
        ASSERT_TRUE(next) << "the session ended when the engine was continued";
        EXPECT_EQ(next->value("type", ""), "partial");
    }

    socket.text(true);
    socket.write(asio::buffer(std::string(R"({"type":"end"})")));
    auto last = nextMessage(socket);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, (nlohmann::json{{"type", "final"}, {"text", "utterance 1"}, {"last", true}}));
    EXPECT_EQ(sessionEnd(socket), websocket::error::closed);
    EXPECT_EQ(socket.reason().code, websocket::close_code::normal);
}

}  // namespace
