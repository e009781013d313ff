#pragma once
// Multicast notification. Handlers run in the order they were added; raising one with no
// handler does nothing. A handler added while the notification is being raised runs from the
// next raise on; one removed while it is being raised is not called afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <class... Args>
class Action {
public:
    using Handler = std::function<void(Args...)>;
    using Token = uint64_t;

    Token Add(Handler handler) {
        Token t = ++m_NextToken;
        m_Entries.push_back(std::make_shared<Entry>(Entry{t, std::move(handler), true}));
        return t;
    }
    Token operator+=(Handler handler) { return Add(std::move(handler)); }
    /// Removes the handler added with `token`; unknown tokens are ignored.
    void Remove(Token token) {
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            if (m_Entries[i]->token == token) {
                m_Entries[i]->live = false;
                m_Entries.erase(m_Entries.begin() + static_cast<long>(i));
                return;
            }
        }
    }
    void Clear() {
        for (auto& e : m_Entries) e->live = false;
        m_Entries.clear();
    }
    bool Empty() const { return m_Entries.empty(); }
    size_t Count() const { return m_Entries.size(); }

    void Invoke(Args... args) const {
        if (m_Entries.empty()) return;
        auto snapshot = m_Entries;
        for (auto& e : snapshot)
            if (e->live && e->handler) e->handler(args...);
    }
    void operator()(Args... args) const { Invoke(args...); }

private:
    struct Entry {
        Token token;
        Handler handler;
        bool live;
    };
    std::vector<std::shared_ptr<Entry>> m_Entries;
    Token m_NextToken = 0;
};
