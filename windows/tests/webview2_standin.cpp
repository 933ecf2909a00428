// A stand-in WebView2 runtime: the client library EmbeddedBrowserWebView.dll with the entry
// point the platform's loader calls, answering as the real runtime does (completions and events
// on the creating thread, through its message loop; refusing calls from other threads and calls
// after Close; E_NOINTERFACE for the newer controller interfaces unless configured otherwise),
// keeping account of references and strings (the ledger below), recording every call, and
// playing the page: it loads the document the program navigates to, asks for resources, posts
// messages, starts navigations and new windows.
//
// In-process suites drive it through the StandIn* exports below. A separate program (the
// product itself) is driven by a script: LUMENSTART_WEBVIEW2_SCRIPT names a file of JSON lines,
// a first {"configure": {...}} line and then page actions that run once the first document has
// loaded; LUMENSTART_WEBVIEW2_RECORD names a file that receives every record as a JSON line.
//
// Page actions (JSON objects):
//   {"navigate": uri}        a top-level navigation the page starts
//   {"frame": uri}           a frame navigation
//   {"newWindow": uri}       a new-window request (window.open, a _blank link)
//   {"request": uri}         a resource request ("method" optional, GET by default)
//   {"post": text}           a message posted on the channel; "$KEY" in the text becomes the
//                            key the page script carries; "source" gives the sending document
//                            (the current top-level document by default)
//   {"awaitScript": text}    (script mode) waits until a script containing text was executed
//   {"closeWindow": true}    the user closes the window the web view sits in
//   {"processFailed": kind}  one of the runtime's processes failed (the platform's kinds: 0 the
//                            browser process, which closes the web view; 1 the render process,
//                            which leaves an error page until the page is loaded again; 2 the
//                            page does not respond; 3 a frame's render process; ...)
// Configuration (failure results as HRESULT numbers): "environmentResult" (the entry point's
// return), "environmentCompleted", "controllerCompleted", "executeScript"; "withholdEnvironment",
// "withholdController" (true: that completion handler is never called); "newerController": true
// for a runtime that answers ICoreWebView2Controller2 to 4.
//
// A message loop run inside one of the program's event handlers (re-entrancy the runtime does
// not support) is recorded as {"error": "nested loop in handler", "event": name}.
#include <cxxabi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appshell/win32/webview2.hpp"

namespace {

using nlohmann::json;
using namespace appshell::win32::webview2;

// --- text ---

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow_or_null(LPCWSTR text) { return text ? narrow(text) : std::string(); }

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::wstring> environment(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (n == 0) return std::nullopt;
  value.resize(n);
  return value;
}

// --- the record and the configuration ---

struct Failures {
  HRESULT environmentResult = S_OK;
  HRESULT environmentCompleted = S_OK;
  HRESULT controllerCompleted = S_OK;
  HRESULT executeScript = S_OK;
  bool withholdEnvironment = false;
  bool withholdController = false;
};

HRESULT hresult_of(const json& value) {
  return static_cast<HRESULT>(static_cast<std::uint32_t>(value.get<std::int64_t>()));
}

struct State {
  std::mutex mutex;
  std::vector<json> record;
  std::optional<std::filesystem::path> recordFile;
  Failures failures;
  bool newerController = false;  // a runtime with ICoreWebView2Controller4
  DWORD uiThread = 0;
};

State& state() {
  static State s;
  return s;
}

void configure(const json& settings) {
  std::lock_guard lock(state().mutex);
  Failures& f = state().failures;
  if (auto it = settings.find("environmentResult"); it != settings.end())
    f.environmentResult = hresult_of(*it);
  if (auto it = settings.find("environmentCompleted"); it != settings.end())
    f.environmentCompleted = hresult_of(*it);
  if (auto it = settings.find("controllerCompleted"); it != settings.end())
    f.controllerCompleted = hresult_of(*it);
  if (auto it = settings.find("executeScript"); it != settings.end())
    f.executeScript = hresult_of(*it);
  f.withholdEnvironment = settings.value("withholdEnvironment", f.withholdEnvironment);
  f.withholdController = settings.value("withholdController", f.withholdController);
  state().newerController = settings.value("newerController", state().newerController);
}

bool newer_controller() {
  std::lock_guard lock(state().mutex);
  return state().newerController;
}

Failures failures() {
  std::lock_guard lock(state().mutex);
  return state().failures;
}

void record(json entry) {
  std::lock_guard lock(state().mutex);
  // Everything the program calls belongs on the web view's thread.
  if (state().uiThread && GetCurrentThreadId() != state().uiThread) entry["offThread"] = true;
  if (state().recordFile) {
    std::ofstream out(*state().recordFile, std::ios::app | std::ios::binary);
    out << entry.dump() << '\n';
  }
  state().record.push_back(std::move(entry));
}

json call(const char* name) { return json{{"call", name}}; }

// Whether the runtime takes a call, which is recorded either way: only on the web view's thread
// (the creating one), and nothing of a web view once its controller has closed.
HRESULT admit(json entry, bool closed = false) {
  HRESULT answer = S_OK;
  if (state().uiThread && GetCurrentThreadId() != state().uiThread) {
    answer = RPC_E_WRONG_THREAD;
  } else if (closed) {
    entry["afterClose"] = true;
    answer = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  record(std::move(entry));
  return answer;
}

// --- the ledger: lifetimes of what the runtime hands out and is handed ---

// Everything the runtime hands out (objects and strings) the program gives back, once, and what
// it hands over (event handlers, the response stream) it holds no longer than the runtime needs
// it. The stand-in keeps account; StandInCheck (or, for a program, its record at exit) reports.
struct Ledger {
  std::mutex mutex;
  std::vector<std::string> faults;
  std::set<const void*> strings;  // handed out, not yet freed
  int unclosedControllers = 0;
};

// Never destroyed: the string spy is called by every CoTaskMemFree, also from other
// libraries' clean-up after this one's.
Ledger& ledger() {
  static Ledger* const l = std::make_unique<Ledger>().release();
  return *l;
}

void fault(std::string text) {
  std::lock_guard lock(ledger().mutex);
  ledger().faults.push_back(std::move(text));
}

// Sees every CoTaskMemFree of the process, so that a handed-out string left unfreed shows.
class StringSpy final : public IMallocSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One for the life of the process.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override { return actual; }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    forget(request);
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
    forget(request);
    *actual = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int did) override { return did; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

  // Registered once, before the first string is handed out.
  static void watch() {
    static const bool registered = [] {
      static StringSpy spy;
      const HRESULT hr = CoRegisterMallocSpy(&spy);
      if (FAILED(hr)) fault("the handed-out strings cannot be watched: " + std::to_string(hr));
      return SUCCEEDED(hr);
    }();
    (void)registered;
  }

 private:
  static void forget(const void* p) {
    std::lock_guard lock(ledger().mutex);
    ledger().strings.erase(p);
  }
};

// A stand-in object's account: alive from its making until its destruction, which comes only
// when the ledger is checked. An object whose last reference went sits in the graveyard until
// then, so that a reference given back once too often is reported instead of freeing it early.
class Tracked {
 public:
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  virtual ~Tracked() {
    std::lock_guard lock(ledger().mutex);
    alive().erase(this);
  }
  virtual std::string kind() const = 0;

  static std::set<const Tracked*>& alive() {
    static auto* const objects = std::make_unique<std::set<const Tracked*>>().release();
    return *objects;
  }
  // Ends the objects whose last reference went, and those they alone held.
  static void bury() {
    for (;;) {
      std::vector<Tracked*> dead;
      {
        std::lock_guard lock(ledger().mutex);
        dead.swap(graveyard());
      }
      if (dead.empty()) return;
      for (Tracked* t : dead) delete t;
    }
  }

 protected:
  Tracked() {
    std::lock_guard lock(ledger().mutex);
    alive().insert(this);
  }
  void retire() {
    std::lock_guard lock(ledger().mutex);
    graveyard().push_back(this);
  }

 private:
  static std::vector<Tracked*>& graveyard() {
    static auto* const dead = std::make_unique<std::vector<Tracked*>>().release();
    return *dead;
  }
};

// The interface's own name, for reports.
template <class Interface>
std::string interface_name() {
  int status = 0;
  char* text = abi::__cxa_demangle(typeid(Interface).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && text ? text : typeid(Interface).name();
  std::free(text);
  return name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1);
}

// Gives back the runtime's reference to an object the program handed over and should hold no
// longer (an event handler after Close, the response stream once the page has it).
void let_go_alone(IUnknown* object, const char* what) {
  if (object && object->Release() != 0)
    fault(std::string(what) + " is still referenced by the program after the runtime let go");
}

// A string handed out the way the runtime hands them out: the caller frees it with
// CoTaskMemFree.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  StringSpy::watch();
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  std::lock_guard lock(ledger().mutex);
  ledger().strings.insert(*out);
  return S_OK;
}

// --- COM objects ---

// An owning reference to a COM object.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference over to the caller.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// One interface, reference-counted; with its last reference the object goes to the graveyard.
template <class Interface>
class Object : public Interface, public Tracked {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || answers(iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    if (refs_ == 0) fault(kind() + " referenced again after its last reference went");
    return ++refs_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG held = refs_.load();
    do {
      if (held == 0) {
        fault(kind() + " released once more than it was referenced");
        return 0;
      }
    } while (!refs_.compare_exchange_weak(held, held - 1));
    if (held == 1) retire();
    return held - 1;
  }
  std::string kind() const override { return interface_name<Interface>(); }

 protected:
  virtual bool answers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

// A fresh object with its first reference in the returned Ref.
template <class T, class... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>(std::make_unique<T>(std::forward<Args>(args)...).release(), false);
}

// --- the creating thread's queue: every completion and event arrives through its loop ---

constexpr wchar_t kQueueClass[] = L"LumenstartWebView2StandInQueue";

class Queue {
 public:
  static Queue& of_ui_thread() {
    static Queue queue;
    if (!queue.hwnd_) queue.create();
    return queue;
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    PostMessageW(hwnd_, WM_APP, 0, 0);
  }
  // Work that will not run any more (the check at the end): what it holds goes.
  void drop_pending() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(work_);
  }

 private:
  void create() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Queue::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kQueueClass;
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            nullptr);
    state().uiThread = GetCurrentThreadId();
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_APP) return DefWindowProcW(hwnd, msg, wp, lp);
    Queue& q = of_ui_thread();
    std::function<void()> work;
    {
      std::lock_guard lock(q.mutex_);
      if (q.work_.empty()) return 0;
      work = std::move(q.work_.front());
      q.work_.pop_front();
    }
    work();
    return 0;
  }

  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

void post(std::function<void()> work) { Queue::of_ui_thread().post(std::move(work)); }

// --- re-entrancy: a message loop inside one of the program's event handlers ---

// Each event handler runs with a probe posted to the queue just before it: the probe is
// dispatched while the handler is still on the stack only if the handler ran a message loop.
class InHandler {
 public:
  explicit InHandler(const char* event) : outer_(current_) {
    current_ = event;
    post([] {
      if (current_) record({{"error", "nested loop in handler"}, {"event", current_}});
    });
  }
  ~InHandler() { current_ = outer_; }
  InHandler(const InHandler&) = delete;
  InHandler& operator=(const InHandler&) = delete;

 private:
  static inline const char* current_ = nullptr;  // the innermost handler running, if any
  const char* outer_;
};

// --- event arguments ---

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationStartingArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  bool cancelled = false;

 private:
  bool answers(REFIID iid) const override {
    return iid == IID_ICoreWebView2NavigationStartingEventArgs;
  }
  std::wstring uri_;
};

class NewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowRequestedArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  bool handled = false;

 private:
  bool answers(REFIID iid) const override {
    return iid == IID_ICoreWebView2NewWindowRequestedEventArgs;
  }
  std::wstring uri_;
};

class WebMessageReceivedArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageReceivedArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return hand_out(source_, source);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    return hand_out(text_, text);
  }

 private:
  bool answers(REFIID iid) const override {
    return iid == IID_ICoreWebView2WebMessageReceivedEventArgs;
  }
  std::wstring source_;
  std::wstring text_;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method)
      : uri_(std::move(uri)), method_(std::move(method)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return hand_out(method_, method);
  }

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceRequest; }
  std::wstring uri_;
  std::wstring method_;
};

class Response;

class Headers final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value) return E_INVALIDARG;
    lines.emplace_back(narrow(name), narrow(value));
    return S_OK;
  }
  std::vector<std::pair<std::string, std::string>> lines;

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2HttpResponseHeaders; }
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  ~Response() override { let_go_alone(content_.release(), "the response stream"); }
  Response(Ref<IStream> content, int status, std::string reason, const std::wstring& headerText)
      : content_(std::move(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(make<Headers>()) {
    // "Name: value" lines joined by CR LF.
    const std::string text = narrow(headerText);
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        headers_->lines.emplace_back(line.substr(0, colon), value);
      } else if (!line.empty()) {
        headers_->lines.emplace_back(line, "<no colon>");
      }
      at = end + 2;
    }
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override {
    if (!out) return E_POINTER;
    headers_->AddRef();
    *out = headers_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }

  // What the page receives: status, headers and the whole body.
  json describe() const {
    json headers = json::array();
    for (const auto& [name, value] : headers_->lines) headers.push_back({name, value});
    std::string body;
    if (content_) {
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0)
        body.append(buffer, got);
    }
    return {{"status", status_}, {"reason", reason_}, {"headers", headers}, {"body", hex(body)}};
  }

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceResponse; }
  Ref<IStream> content_;
  int status_;
  std::string reason_;
  Ref<Headers> headers_;
};

class Deferral final : public Object<ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!done_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    post(std::exchange(done_, nullptr));
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2Deferral; }
  std::function<void()> done_;
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceRequestedArgs(Ref<Request> request, std::function<void(const Response*)> finish)
      : request_(std::move(request)), finish_(std::move(finish)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    if (!out) return E_POINTER;
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only responses this runtime made are accepted, as the real one does.
    response_ = Ref<Response>(static_cast<Response*>(response));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!out) return E_POINTER;
    deferred_ = true;
    auto deferral = make<Deferral>([self = Ref<ResourceRequestedArgs>(this)] { self->finish(); });
    deferral->AddRef();
    *out = deferral.get();
    return S_OK;
  }
  // After the handlers: the response goes out now, or once the deferral completes.
  void handlers_done() {
    if (!deferred_) finish();
  }

 private:
  bool answers(REFIID iid) const override {
    return iid == IID_ICoreWebView2WebResourceRequestedEventArgs;
  }
  void finish() {
    if (finish_) std::exchange(finish_, nullptr)(response_.get());
  }
  Ref<Request> request_;
  Ref<Response> response_;
  std::function<void(const Response*)> finish_;
  bool deferred_ = false;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2ProcessFailedEventArgs; }
  int kind_;
};

// --- settings, the web view, the controller, the environment ---

class Settings final : public Object<ICoreWebView2Settings2> {
 public:
  explicit Settings(std::shared_ptr<const bool> closed) : closed_(std::move(closed)) {}
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override {
    return put("IsScriptEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    return put("IsWebMessageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
    return put("AreDevToolsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    return put("IsZoomControlEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override {
    return admit({{"call", "put_UserAgent"}, {"value", narrow_or_null(v)}}, *closed_);
  }

 private:
  bool answers(REFIID iid) const override {
    return iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings2;
  }
  HRESULT put(const char* name, BOOL v) {
    return admit({{"call", std::string("put_") + name}, {"value", v != FALSE}}, *closed_);
  }
  std::shared_ptr<const bool> closed_;
};

std::string iid_name(REFIID iid) {
  static const std::pair<const IID*, const char*> kKnown[] = {
      {&IID_ICoreWebView2Controller, "ICoreWebView2Controller"},
      {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"},
      {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3"},
      {&IID_ICoreWebView2Controller4, "ICoreWebView2Controller4"},
      {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
  };
  for (const auto& [known, name] : kKnown)
    if (*known == iid) return name;
  wchar_t text[40];
  StringFromGUID2(iid, text, 40);
  return narrow(text);
}

bool matches_filter(const std::wstring& filter, const std::wstring& uri) {
  if (!filter.empty() && filter.back() == L'*')
    return uri.starts_with(std::wstring_view(filter).substr(0, filter.size() - 1));
  return uri == filter;
}

class WebView;
void on_document_loaded();
void on_script_executed(std::string executed);

template <class Handler>
struct Registered {
  std::int64_t token;
  Ref<Handler> handler;
};

template <class Handler>
HRESULT add_handler(const char* name, std::vector<Registered<Handler>>& list, Handler* handler,
                    EventRegistrationToken* token, bool closed) {
  if (const HRESULT hr = admit(call(name), closed); FAILED(hr)) return hr;
  if (!handler || !token) return E_INVALIDARG;
  static std::int64_t next = 1;
  token->value = next++;
  list.push_back({token->value, Ref<Handler>(handler)});
  return S_OK;
}

class WebView final : public Object<ICoreWebView2> {
 public:
  explicit WebView(HWND parent) : parent_(parent), settings_(make<Settings>(closed_)) {}
  ~WebView() override { close(); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (const HRESULT hr = admit(call("get_Settings"), *closed_); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    settings_->AddRef();
    *out = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    if (const HRESULT hr = admit(call("get_Source"), *closed_); FAILED(hr)) return hr;
    return hand_out(source_.empty() ? L"about:blank" : source_, out);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (const HRESULT hr = admit({{"call", "Navigate"}, {"uri", narrow_or_null(uri)}}, *closed_);
        FAILED(hr))
      return hr;
    if (!uri) return E_INVALIDARG;
    post([self = Ref<WebView>(this), u = std::wstring(uri)] { self->navigate(u, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add_handler("add_NavigationStarting", navigationStarting_, h, t, *closed_);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    return add_handler("add_FrameNavigationStarting", frameNavigationStarting_, h, t, *closed_);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (const HRESULT hr = admit(
            {{"call", "AddScriptToExecuteOnDocumentCreated"}, {"script", narrow_or_null(script)}},
            *closed_);
        FAILED(hr))
      return hr;
    if (!script) return E_INVALIDARG;
    scripts_.push_back(narrow(script));
    const std::wstring id = std::to_wstring(scripts_.size());
    if (handler) post([h = Ref(handler), id] { h->Invoke(S_OK, id.c_str()); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (const HRESULT hr =
            admit({{"call", "ExecuteScript"}, {"script", narrow_or_null(script)}}, *closed_);
        FAILED(hr))
      return hr;
    if (!script) return E_INVALIDARG;
    const HRESULT result = failures().executeScript;
    post([h = Ref(handler), result, text = narrow(script)] {
      if (h) h->Invoke(result, SUCCEEDED(result) ? L"null" : nullptr);
      on_script_executed(text);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    return admit({{"call", "PostWebMessageAsString"}, {"text", narrow_or_null(text)}}, *closed_);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add_handler("add_WebMessageReceived", webMessageReceived_, h, t, *closed_);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return add_handler("add_NewWindowRequested", newWindowRequested_, h, t, *closed_);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
    return add_handler("add_WebResourceRequested", webResourceRequested_, h, t, *closed_);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return add_handler("add_ProcessFailed", processFailed_, h, t, *closed_);
  }
  // The current document again, through the same navigation as the first time.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (const HRESULT hr = admit(call("Reload"), *closed_); FAILED(hr)) return hr;
    post([self = Ref<WebView>(this)] { self->navigate(self->source_, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (const HRESULT hr = admit({{"call", "AddWebResourceRequestedFilter"},
                                  {"uri", narrow_or_null(uri)},
                                  {"context", static_cast<int>(context)}},
                                 *closed_);
        FAILED(hr))
      return hr;
    if (!uri) return E_INVALIDARG;
    filters_.emplace_back(uri);
    return S_OK;
  }

  // --- the page's part ---

  // A top-level (or frame) navigation: the handlers may cancel it; otherwise the document loads.
  void navigate(const std::wstring& uri, bool frame) {
    auto args = make<NavigationStartingArgs>(uri);
    for (const auto& r : frame ? frameNavigationStarting_ : navigationStarting_) {
      const InHandler in(frame ? "frameNavigationStarting" : "navigationStarting");
      r.handler->Invoke(this, args.get());
    }
    record({{"event", frame ? "frameNavigationStarting" : "navigationStarting"},
            {"uri", narrow(uri)},
            {"cancelled", args->cancelled}});
    if (args->cancelled) return;
    if (!frame) source_ = uri;
    record({{"event", "documentCreated"},
            {"uri", narrow(uri)},
            {"topLevel", !frame},
            {"scripts", scripts_.size()}});
    request(uri, L"GET", [self = Ref<WebView>(this), frame] {
      if (!frame) on_document_loaded();
    });
  }

  // A request of the page: through the program's handlers when a filter takes it.
  void request(const std::wstring& uri, const std::wstring& method, std::function<void()> then) {
    bool filtered = false;
    for (const auto& f : filters_) filtered = filtered || matches_filter(f, uri);
    if (!filtered || webResourceRequested_.empty()) {
      record({{"event", "response"}, {"uri", narrow(uri)}, {"filtered", false}});
      if (then) then();
      return;
    }
    auto args = make<ResourceRequestedArgs>(
        make<Request>(uri, method), [u = narrow(uri), then](const Response* response) {
          json entry = response ? response->describe() : json{{"status", nullptr}};
          entry["event"] = "response";
          entry["uri"] = u;
          entry["filtered"] = true;
          record(std::move(entry));
          if (then) then();
        });
    for (const auto& r : webResourceRequested_) {
      const InHandler in("webResourceRequested");
      r.handler->Invoke(this, args.get());
    }
    args->handlers_done();
  }

  void new_window(const std::wstring& uri) {
    auto args = make<NewWindowRequestedArgs>(uri);
    for (const auto& r : newWindowRequested_) {
      const InHandler in("newWindowRequested");
      r.handler->Invoke(this, args.get());
    }
    // Not handled: the runtime would open a window of its own for it.
    record({{"event", "newWindowRequested"}, {"uri", narrow(uri)}, {"handled", args->handled}});
  }

  void post_message(const std::wstring& source, const std::string& text) {
    auto args = make<WebMessageReceivedArgs>(source, widen(text));
    record({{"event", "webMessageReceived"}, {"source", narrow(source)}, {"text", text}});
    for (const auto& r : webMessageReceived_) {
      const InHandler in("webMessageReceived");
      r.handler->Invoke(this, args.get());
    }
  }

  // One of the runtime's processes failed; after the browser process the web view is closed.
  void process_failed(int kind) {
    record({{"event", "processFailed"}, {"kind", kind}});
    auto args = make<ProcessFailedArgs>(kind);
    for (const auto& r : processFailed_) {
      const InHandler in("processFailed");
      r.handler->Invoke(this, args.get());
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      // The runtime closes the controller with its web view: the program cannot, and need not.
      close();
      std::lock_guard lock(ledger().mutex);
      --ledger().unclosedControllers;
    }
  }

  // The key the page script carries, as the page would read it from the added script.
  std::string key() const {
    static constexpr std::string_view kMark = "const key = \"";
    for (const auto& s : scripts_) {
      if (auto at = s.find(kMark); at != std::string::npos) {
        at += kMark.size();
        return s.substr(at, s.find('"', at) - at);
      }
    }
    return {};
  }

  const std::wstring& source() const { return source_; }
  HWND parent() const { return parent_; }

  // The controller closed: the web view takes no more calls, and the runtime lets go of every
  // handler, which the program holds no longer by then.
  void close() {
    *closed_ = true;
    std::vector<IUnknown*> handlers;
    const auto take = [&handlers](auto& list) {
      for (auto& r : list) handlers.push_back(r.handler.release());
      list.clear();
    };
    take(navigationStarting_);
    take(frameNavigationStarting_);
    take(webMessageReceived_);
    take(newWindowRequested_);
    take(webResourceRequested_);
    take(processFailed_);
    // One handler may be registered for more than one event: the last reference tells.
    std::map<IUnknown*, int> left;
    for (IUnknown* h : handlers) ++left[h];
    for (IUnknown* h : handlers) {
      if (--left[h] > 0)
        h->Release();
      else
        let_go_alone(h, "an event handler");
    }
  }
  std::shared_ptr<const bool> closed() const { return closed_; }

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2; }

  HWND parent_;
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
  Ref<Settings> settings_;
  std::wstring source_;
  std::vector<std::string> scripts_;
  std::vector<std::wstring> filters_;
  std::vector<Registered<ICoreWebView2NavigationStartingEventHandler>> navigationStarting_;
  std::vector<Registered<ICoreWebView2NavigationStartingEventHandler>> frameNavigationStarting_;
  std::vector<Registered<ICoreWebView2WebMessageReceivedEventHandler>> webMessageReceived_;
  std::vector<Registered<ICoreWebView2NewWindowRequestedEventHandler>> newWindowRequested_;
  std::vector<Registered<ICoreWebView2WebResourceRequestedEventHandler>> webResourceRequested_;
  std::vector<Registered<ICoreWebView2ProcessFailedEventHandler>> processFailed_;
};

// The web view the page actions go to: the one made last.
Ref<WebView>& current_view() {
  static Ref<WebView> view;
  return view;
}

// The controller; a newer runtime's answers its newer interfaces, up to the one with
// put_AllowExternalDrop.
class Controller final : public Object<ICoreWebView2Controller4> {
 public:
  Controller(Ref<WebView> view, bool newer)
      : view_(std::move(view)), closed_(view_->closed()), newer_(newer) {
    std::lock_guard lock(ledger().mutex);
    ++ledger().unclosedControllers;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const HRESULT hr = Object::QueryInterface(iid, out);
    if (iid != IID_IUnknown && iid != IID_ICoreWebView2Controller)
      record({{"call", "QueryInterface"}, {"iid", iid_name(iid)}, {"result", hr}});
    return hr;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    return admit({{"call", "put_IsVisible"}, {"value", visible != FALSE}}, *closed_);
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    return admit({{"call", "put_Bounds"}, {"value", {r.left, r.top, r.right, r.bottom}}}, *closed_);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    return admit({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}}, *closed_);
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return admit(call("NotifyParentWindowPositionChanged"), *closed_);
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (const HRESULT hr = admit(call("Close"), *closed_); FAILED(hr)) return hr;
    view_->close();
    std::lock_guard lock(ledger().mutex);
    --ledger().unclosedControllers;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (const HRESULT hr = admit(call("get_CoreWebView2"), *closed_); FAILED(hr)) return hr;
    if (!out) return E_POINTER;
    view_->AddRef();
    *out = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    return admit({{"call", "put_AllowExternalDrop"}, {"value", value != FALSE}}, *closed_);
  }

 private:
  // An older runtime answers only the first controller interface.
  bool answers(REFIID iid) const override {
    return iid == IID_ICoreWebView2Controller ||
           (newer_ && (iid == IID_ICoreWebView2Controller2 || iid == IID_ICoreWebView2Controller3 ||
                       iid == IID_ICoreWebView2Controller4));
  }
  Ref<WebView> view_;
  std::shared_ptr<const bool> closed_;
  bool newer_;
};

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (const HRESULT hr = admit({{"call", "CreateCoreWebView2Controller"},
                                  {"parentIsWindow", IsWindow(parent) != FALSE}});
        FAILED(hr))
      return hr;
    if (!handler) return E_INVALIDARG;
    if (failures().withholdController) return S_OK;
    const HRESULT result = failures().controllerCompleted;
    post([h = Ref(handler), parent, result, newer = newer_controller()] {
      if (FAILED(result)) {
        h->Invoke(result, nullptr);
        return;
      }
      auto view = make<WebView>(parent);
      current_view() = view;
      auto controller = make<Controller>(view, newer);
      h->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (const HRESULT hr = admit({{"call", "CreateWebResourceResponse"}, {"status", status}});
        FAILED(hr))
      return hr;
    if (!out) return E_POINTER;
    auto response = make<Response>(Ref<IStream>(content), status, narrow_or_null(reason),
                                   headers ? std::wstring(headers) : std::wstring());
    response->AddRef();
    *out = response.get();
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2Environment; }
};

// --- page actions ---

void act(const json& action) {
  WebView* view = current_view().get();
  if (auto close = action.find("closeWindow"); close != action.end()) {
    if (view) PostMessageW(GetAncestor(view->parent(), GA_ROOT), WM_CLOSE, 0, 0);
    return;
  }
  if (!view) {
    record({{"error", "no web view for the action"}, {"action", action}});
    return;
  }
  if (auto it = action.find("navigate"); it != action.end()) {
    view->navigate(widen(it->get<std::string>()), false);
  } else if (auto it = action.find("frame"); it != action.end()) {
    view->navigate(widen(it->get<std::string>()), true);
  } else if (auto it = action.find("newWindow"); it != action.end()) {
    view->new_window(widen(it->get<std::string>()));
  } else if (auto it = action.find("request"); it != action.end()) {
    view->request(widen(it->get<std::string>()), widen(action.value("method", "GET")), nullptr);
  } else if (auto it = action.find("processFailed"); it != action.end()) {
    view->process_failed(it->get<int>());
  } else if (auto it = action.find("post"); it != action.end()) {
    std::string text = it->get<std::string>();
    const std::string key = view->key();
    for (auto at = text.find("$KEY"); at != std::string::npos; at = text.find("$KEY", at))
      text.replace(at, 4, key);
    const std::wstring source =
        action.contains("source") ? widen(action["source"].get<std::string>()) : view->source();
    view->post_message(source, text);
  } else {
    record({{"error", "unknown action"}, {"action", action}});
  }
}

// --- script mode: actions from a file, once the first document has loaded ---

struct Script {
  std::vector<json> actions;
  std::size_t next = 0;
  bool started = false;
  std::vector<std::string> executed;  // every script the program executed so far
};

Script& script() {
  static Script s;
  return s;
}

void run_script() {
  Script& s = script();
  while (s.started && s.next < s.actions.size()) {
    const json& action = s.actions[s.next];
    if (auto wait = action.find("awaitScript"); wait != action.end()) {
      bool seen = false;
      for (const auto& e : s.executed) seen = seen || e.find(wait->get<std::string>()) != e.npos;
      if (!seen) return;  // again after the next ExecuteScript
      ++s.next;
      continue;
    }
    ++s.next;
    act(action);
  }
}

void on_document_loaded() {
  if (script().started) return;
  script().started = true;
  post(run_script);
}

void on_script_executed(std::string executed) {
  script().executed.push_back(std::move(executed));
  run_script();
}

// Reads the script and the record file named by the environment, once.
void load_script_mode() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  if (auto file = environment(L"LUMENSTART_WEBVIEW2_RECORD")) {
    std::lock_guard lock(state().mutex);
    state().recordFile = std::filesystem::path(*file);
  }
  auto file = environment(L"LUMENSTART_WEBVIEW2_SCRIPT");
  if (!file) return;
  std::ifstream in{std::filesystem::path(*file)};
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json entry = json::parse(line);
    if (auto c = entry.find("configure"); c != entry.end())
      configure(*c);
    else
      script().actions.push_back(std::move(entry));
  }
}

// What the ledger shows once the runtime has let go of all it holds itself: the faults met, the
// objects the program still holds, the strings it never freed and the controllers it never
// closed. Starts the account afresh.
json check() {
  current_view() = {};
  Queue::of_ui_thread().drop_pending();
  Tracked::bury();
  std::lock_guard lock(ledger().mutex);
  Ledger& l = ledger();
  json held = json::array();
  for (const Tracked* t : Tracked::alive()) held.push_back(t->kind());
  json report = {{"faults", l.faults},
                 {"held", held},
                 {"unfreedStrings", l.strings.size()},
                 {"unclosedControllers", l.unclosedControllers}};
  l.faults.clear();
  l.strings.clear();
  l.unclosedControllers = 0;
  return report;
}

}  // namespace

// A program's record ends with the check, when the process ends (not when the library is merely
// unloaded: then the program has already let go of all).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID processEnds) {
  if (reason == DLL_PROCESS_DETACH && processEnds && state().uiThread) {
    bool recording = false;
    {
      std::lock_guard lock(state().mutex);
      recording = state().recordFile.has_value();
    }
    if (recording) record({{"ledger", check()}});
  }
  return TRUE;
}

// --- the client library's exports ---

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool flag, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  load_script_mode();
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"flag", flag},
          {"runtimeType", runtimeType},
          {"userDataFolder", narrow_or_null(userDataFolder)},
          {"options", options != nullptr},
          {"apartment", SUCCEEDED(apartment) && type == APTTYPE_STA       ? "STA"
                        : SUCCEEDED(apartment) && type == APTTYPE_MAINSTA ? "STA"
                        : SUCCEEDED(apartment)                            ? "MTA"
                                                                          : "none"}});
  const Failures f = failures();
  if (FAILED(f.environmentResult)) return f.environmentResult;
  if (!handler) return E_INVALIDARG;
  if (f.withholdEnvironment) return S_OK;
  post([h = Ref(handler), result = f.environmentCompleted] {
    if (FAILED(result)) {
      h->Invoke(result, nullptr);
      return;
    }
    auto env = make<Environment>();
    h->Invoke(S_OK, env.get());
  });
  return S_OK;
}

// Objects may still be held; the library stays.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

// --- driving it from an in-process suite ---

// Forgets the record, the failures and the current web view.
extern "C" __declspec(dllexport) void StandInReset() {
  {
    std::lock_guard lock(state().mutex);
    state().record.clear();
    state().failures = {};
    state().newerController = false;
  }
  current_view() = {};
}

// Failure results, as a JSON object (see the top of this file).
extern "C" __declspec(dllexport) void StandInConfigure(const char* settings) {
  configure(json::parse(settings));
}

// One page action (a JSON object), delivered through the web view thread's loop. Call on that
// thread.
extern "C" __declspec(dllexport) void StandInAct(const char* action) {
  post([a = json::parse(action)] { act(a); });
}

// The ledger's report (see check()) as JSON, cut to what `size` holds; returns its whole length.
// Call on the web view's thread once the program has let go of the web view.
extern "C" __declspec(dllexport) std::size_t StandInCheck(char* buffer, std::size_t size) {
  const std::string text = check().dump();
  if (buffer && size > 0) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

// The record so far as a JSON array; returns its length, copying it when `size` allows.
extern "C" __declspec(dllexport) std::size_t StandInRecord(char* buffer, std::size_t size) {
  std::string text;
  {
    std::lock_guard lock(state().mutex);
    text = json(state().record).dump();
  }
  if (buffer && size > text.size()) std::memcpy(buffer, text.c_str(), text.size() + 1);
  return text.size();
}
