/*
 * Shares one JACK client per server across the process, so that no new client opens while a link
 * to a stopped server is still held. connect() works under a process-wide registry lock: it drops
 * expired entries, refuses when any live link's server is gone, and otherwise reuses the link for
 * the server JACK_DEFAULT_SERVER names or opens a new one. Two libjack callbacks set the link's
 * atomics: on_shutdown marks it gone and on_process counts cycles. wait_cycles() polls those
 * atomics from any thread.
 */
#include "midi_input/jack_link.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace tonvela::midi_input {

namespace {

void ignore_jack_message(const char*) {}

struct Registry {
    std::mutex lock;
    // By server name: clients of two servers may live side by side (tests
    // switch JACK_DEFAULT_SERVER); the rule about stopped servers is global.
    std::map<std::string, std::weak_ptr<JackLink>> links;
};

Registry& registry() {
    // A function-local static, built on first use; its initialisation is thread-safe.
    static Registry r;
    return r;
}

}  // namespace

void silence_jack_messages() {
    static std::once_flag silence;
    std::call_once(silence, [] {
        jack_set_error_function(&ignore_jack_message);
        jack_set_info_function(&ignore_jack_message);
    });
}

void JackLink::on_shutdown(void* self) { static_cast<JackLink*>(self)->_gone.store(true, std::memory_order_release); }

int JackLink::on_process(jack_nframes_t /*frames*/, void* self) {
    // Runs on JACK's process thread; returning 0 tells JACK the cycle went well.
    static_cast<JackLink*>(self)->_cycles.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

std::shared_ptr<JackLink> JackLink::connect(const std::string& client_name) {
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    const char* named = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server = named != nullptr ? named : "default";
    std::shared_ptr<JackLink> same;
    // Every entry is visited before the same-server link is returned, so a gone link for any
    // server refuses the call.
    for (auto it = r.links.begin(); it != r.links.end();) {
        auto held = it->second.lock();
        if (!held) {
            it = r.links.erase(it);
            continue;
        }
        if (held->gone()) return nullptr;
        if (it->first == server) same = held;
        ++it;
    }
    if (same) return same;

    // Plain new, because the constructor is private and std::make_shared cannot reach it.
    std::shared_ptr<JackLink> link(new JackLink());
    jack_status_t status{};
    // Never start a server: no server is an answer too.
    link->_client = jack_client_open(client_name.c_str(), JackNoStartServer, &status);
    if (link->_client == nullptr) return nullptr;
    jack_on_shutdown(link->_client, &JackLink::on_shutdown, link.get());
    if (jack_set_process_callback(link->_client, &JackLink::on_process, link.get()) != 0 ||
        jack_activate(link->_client) != 0) {
        // The unregistered link is dropped here, and its destructor closes the half-set-up client.
        return nullptr;
    }
    // A weak_ptr, so the registry does not keep the link alive; expired entries are erased on a
    // later connect().
    r.links[server] = link;
    return link;
}

JackLink::~JackLink() {
    if (_client != nullptr) jack_client_close(_client);
}

bool JackLink::wait_cycles(std::uint64_t count, std::chrono::milliseconds limit) const {
    // E.g. cycles() is 100 and count is 3: it waits until cycles() reaches 103.
    const std::uint64_t until = cycles() + count;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (cycles() < until) {
        // A stopped server returns false at once instead of waiting out the whole limit.
        if (gone() || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tonvela::midi_input
