// Our WebView2 declarations against the platform's binary interface: each method the program
// calls sits in its published slot, each interface has its published number of slots, and each
// IID is the published one. A small implementation of every interface is called through the raw
// vtable index, as the runtime calls it, and says which method ran.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "appshell/win32/webview2.hpp"

namespace {

using namespace appshell::win32::webview2;

// Holds the name of the last probe method that ran. run_slot empties it before each call, so a
// slot whose function never calls ran reports an empty string.
std::string g_ran;

// Stores which method ran and returns S_OK, so that each HRESULT override can end with this one
// call.
HRESULT ran(const char* method) {
  g_ran = method;
  return S_OK;
}

// IUnknown's slots, and one slot past the interface's last: where a derived class's first
// virtual lands, so that it tells the interface's size.
template <class Interface>
struct Probe : Interface {
  // Vtable index 0. The IUnknown methods ignore their arguments and count nothing, because each
  // probe lives on the stack for a single call only.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
    return ran("QueryInterface");
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ran("AddRef");
    return 1;
  }
  // Returns a fixed count, so no probe is ever freed through Release.
  ULONG STDMETHODCALLTYPE Release() override {
    ran("Release");
    return 1;
  }
  // Declared after everything the interface declares, so it takes the first slot past them. For a
  // handler of four slots (IUnknown's 0 to 2, then Invoke at 3), it lands at index 4, which must
  // equal the row's slots value.
  virtual HRESULT STDMETHODCALLTYPE past_the_end() { return ran("past the end"); }
};

// Stringizing the method name makes the report match the row's text exactly. With override, a name
// or parameter list that differs from the declaration fails to compile instead of quietly
// declaring an unrelated member.
#define RAN(method, params) \
  HRESULT STDMETHODCALLTYPE method params override { return ran(#method); }

// Each probe derives from Probe over one interface and overrides only the methods the program
// calls. The table in the test gives the index each of them must have.
struct EnvironmentCompleted : Probe<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
  RAN(Invoke, (HRESULT, ICoreWebView2Environment*))
};
struct Environment : Probe<ICoreWebView2Environment> {
  RAN(CreateCoreWebView2Controller,
      (HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*))
  RAN(CreateWebResourceResponse,
      (IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**))
};
struct ControllerCompleted : Probe<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
  RAN(Invoke, (HRESULT, ICoreWebView2Controller*))
};
// Templated over the interface, so the same overrides are checked in ICoreWebView2Controller and
// in each derived controller interface, where the inherited methods must keep the base's indices.
template <class Interface>
struct ControllerOf : Probe<Interface> {
  RAN(put_IsVisible, (BOOL))
  RAN(put_Bounds, (RECT))
  RAN(MoveFocus, (COREWEBVIEW2_MOVE_FOCUS_REASON))
  RAN(NotifyParentWindowPositionChanged, ())
  RAN(Close, ())
  RAN(get_CoreWebView2, (ICoreWebView2**))
};
// Adds the one method of the newest controller that the program calls. Its row expects it in the
// last slot, index 37 of 38.
struct Controller4 : ControllerOf<ICoreWebView2Controller4> {
  RAN(put_AllowExternalDrop, (BOOL))
};
struct WebView : Probe<ICoreWebView2> {
  // Overrides only the methods the program calls, out of the 61 slots the row expects, and the row
  // checks each of them by index.
  RAN(get_Settings, (ICoreWebView2Settings**))
  RAN(get_Source, (LPWSTR*))
  RAN(Navigate, (LPCWSTR))
  RAN(add_NavigationStarting,
      (ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*))
  RAN(add_FrameNavigationStarting,
      (ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*))
  RAN(AddScriptToExecuteOnDocumentCreated,
      (LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*))
  RAN(ExecuteScript, (LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*))
  RAN(PostWebMessageAsString, (LPCWSTR))
  RAN(add_WebMessageReceived,
      (ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*))
  RAN(add_NewWindowRequested,
      (ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*))
  RAN(add_WebResourceRequested,
      (ICoreWebView2WebResourceRequestedEventHandler*, EventRegistrationToken*))
  RAN(AddWebResourceRequestedFilter, (LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT))
  RAN(add_ProcessFailed, (ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*))
  RAN(Reload, ())
};
// As with ControllerOf, the base settings methods are checked a second time through the derived
// settings interface.
template <class Interface>
struct SettingsOf : Probe<Interface> {
  RAN(put_IsScriptEnabled, (BOOL))
  RAN(put_IsWebMessageEnabled, (BOOL))
  RAN(put_AreDevToolsEnabled, (BOOL))
  RAN(put_IsZoomControlEnabled, (BOOL))
};
struct Settings2 : SettingsOf<ICoreWebView2Settings2> {
  // Its row expects index 22, the last of 23 slots, with the inherited put_IsZoomControlEnabled
  // still at 18.
  RAN(put_UserAgent, (LPCWSTR))
};
// Event and completion handlers have a single method, Invoke, right after IUnknown's three, so
// each of their rows expects four slots.
struct NavigationStartingHandler : Probe<ICoreWebView2NavigationStartingEventHandler> {
  RAN(Invoke, (ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*))
};
struct NavigationStartingArgs : Probe<ICoreWebView2NavigationStartingEventArgs> {
  RAN(get_Uri, (LPWSTR*))
  RAN(put_Cancel, (BOOL))
};
struct WebMessageHandler : Probe<ICoreWebView2WebMessageReceivedEventHandler> {
  RAN(Invoke, (ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*))
};
struct WebMessageArgs : Probe<ICoreWebView2WebMessageReceivedEventArgs> {
  RAN(get_Source, (LPWSTR*))
  RAN(TryGetWebMessageAsString, (LPWSTR*))
};
struct ResourceHandler : Probe<ICoreWebView2WebResourceRequestedEventHandler> {
  RAN(Invoke, (ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*))
};
struct ResourceArgs : Probe<ICoreWebView2WebResourceRequestedEventArgs> {
  RAN(get_Request, (ICoreWebView2WebResourceRequest**))
  RAN(put_Response, (ICoreWebView2WebResourceResponse*))
  RAN(GetDeferral, (ICoreWebView2Deferral**))
};
struct ResourceRequest : Probe<ICoreWebView2WebResourceRequest> {
  RAN(get_Uri, (LPWSTR*))
  RAN(get_Method, (LPWSTR*))
};
struct ResourceResponse : Probe<ICoreWebView2WebResourceResponse> {
  RAN(get_Headers, (ICoreWebView2HttpResponseHeaders**))
  RAN(put_StatusCode, (int))
};
struct ResponseHeaders : Probe<ICoreWebView2HttpResponseHeaders> {
  RAN(AppendHeader, (LPCWSTR, LPCWSTR))
};
struct Deferral : Probe<ICoreWebView2Deferral> {
  RAN(Complete, ())
};
struct NewWindowHandler : Probe<ICoreWebView2NewWindowRequestedEventHandler> {
  RAN(Invoke, (ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*))
};
struct NewWindowArgs : Probe<ICoreWebView2NewWindowRequestedEventArgs> {
  RAN(get_Uri, (LPWSTR*))
  RAN(put_Handled, (BOOL))
};
struct ExecuteScriptCompleted : Probe<ICoreWebView2ExecuteScriptCompletedHandler> {
  RAN(Invoke, (HRESULT, LPCWSTR))
};
// Same parameter list as ExecuteScriptCompleted, but a different interface with its own IID, so
// each gets its own row.
struct AddScriptCompleted
    : Probe<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
  RAN(Invoke, (HRESULT, LPCWSTR))
};

struct ProcessFailedHandler : Probe<ICoreWebView2ProcessFailedEventHandler> {
  RAN(Invoke, (ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*))
};
// Its row gives this interface four slots in all, so get_ProcessFailedKind is its only method.
struct ProcessFailedArgs : Probe<ICoreWebView2ProcessFailedEventArgs> {
  RAN(get_ProcessFailedKind, (COREWEBVIEW2_PROCESS_FAILED_KIND*))
};

#undef RAN

// Calls slot `slot` of `object`'s vtable and says which method ran. The methods ignore their
// arguments, so on x64 a call without them is sound.
template <class Object>
std::string run_slot(Object& object, int slot) {
  using AnySlot = HRESULT(STDMETHODCALLTYPE*)(void*);
  // Converting to IUnknown first gives the address the runtime would hold. The first word at that
  // address is the vtable pointer.
  void* self = static_cast<IUnknown*>(&object);
  // Reads that word as an array of function pointers. Indexing it by slot reaches the slot'th
  // virtual in declaration order.
  AnySlot* table = *static_cast<AnySlot**>(self);
  g_ran.clear();
  // Passes only the this pointer. AddRef and Release actually return ULONG, but the result is
  // ignored here anyway.
  table[slot](self);
  return g_ran;
}

// One interface's expectations: its IID, its size and the indices of the methods the program
// calls.
struct Row {
  const char* name;
  // Refers to the header's IID constant, which iid_text turns into text so it can be compared with
  // publishedIid.
  const IID& iid;
  const char* publishedIid;
  int slots;  // in all, IUnknown's three included
  // Pairs of vtable index and expected method name, covering only the methods the program calls.
  std::vector<std::pair<int, const char*>> used;
  std::function<std::string(int)> call;
};

// Each call builds a fresh probe, so nothing carries over between slots. The lambda captures
// nothing.
template <class Object>
std::function<std::string(int)> caller() {
  return [](int slot) {
    Object object;
    return run_slot(object, slot);
  };
}

// Formats an IID the way the rows write it: lowercase, without braces.
std::string iid_text(const IID& iid) {
  wchar_t text[40];
  // StringFromGUID2 writes 38 characters in braces plus a terminator, so 40 wide characters are
  // enough.
  StringFromGUID2(iid, text, 40);
  std::string out;
  // Starts past the opening brace and stops at the closing one. Every character left is a hex
  // digit or a hyphen, so the narrowing cast keeps it unchanged.
  for (const wchar_t* c = text + 1; *c && *c != L'}'; ++c)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return out;
}

TEST(WebView2Declarations, EachUsedMethodSitsInItsPublishedSlot) {
  // One row per interface the program uses. The controller and settings rows list both the base
  // and the derived interfaces, each with its own published size.
  const Row rows[] = {
      {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
       IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
       "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d",
       4,
       {{3, "Invoke"}},
       caller<EnvironmentCompleted>()},
      {"ICoreWebView2Environment",
       IID_ICoreWebView2Environment,
       "b96d755e-0319-4e92-a296-23436f46a1fc",
       8,
       {{3, "CreateCoreWebView2Controller"}, {4, "CreateWebResourceResponse"}},
       caller<Environment>()},
      {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
       IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       "6c4819f3-c9b7-4260-8127-c9f5bde7f68c",
       4,
       {{3, "Invoke"}},
       caller<ControllerCompleted>()},
      {"ICoreWebView2Controller",
       IID_ICoreWebView2Controller,
       "4d00c0d1-9434-4eb6-8078-8697a560334f",
       26,
       {{4, "put_IsVisible"},
        {6, "put_Bounds"},
        {12, "MoveFocus"},
        {23, "NotifyParentWindowPositionChanged"},
        {24, "Close"},
        {25, "get_CoreWebView2"}},
       caller<ControllerOf<ICoreWebView2Controller>>()},
      {"ICoreWebView2Controller2",
       IID_ICoreWebView2Controller2,
       "c979903e-d4ca-4228-92eb-47ee3fa96eab",
       28,
       {{25, "get_CoreWebView2"}},
       caller<ControllerOf<ICoreWebView2Controller2>>()},
      {"ICoreWebView2Controller3",
       IID_ICoreWebView2Controller3,
       "f9614724-5d2b-41dc-aef7-73d62b51543b",
       36,
       {{25, "get_CoreWebView2"}},
       caller<ControllerOf<ICoreWebView2Controller3>>()},
      {"ICoreWebView2Controller4",
       IID_ICoreWebView2Controller4,
       "97d418d5-a426-4e49-a151-e1a10f327d9e",
       38,
       {{4, "put_IsVisible"}, {25, "get_CoreWebView2"}, {37, "put_AllowExternalDrop"}},
       caller<Controller4>()},
      {"ICoreWebView2",
       IID_ICoreWebView2,
       "76eceacb-0462-4d94-ac83-423a6793775e",
       61,
       {{3, "get_Settings"},
        {4, "get_Source"},
        {5, "Navigate"},
        {7, "add_NavigationStarting"},
        {17, "add_FrameNavigationStarting"},
        {25, "add_ProcessFailed"},
        {27, "AddScriptToExecuteOnDocumentCreated"},
        {29, "ExecuteScript"},
        {31, "Reload"},
        {33, "PostWebMessageAsString"},
        {34, "add_WebMessageReceived"},
        {44, "add_NewWindowRequested"},
        {55, "add_WebResourceRequested"},
        {57, "AddWebResourceRequestedFilter"}},
       caller<WebView>()},
      {"ICoreWebView2Settings",
       IID_ICoreWebView2Settings,
       "e562e4f0-d7fa-43ac-8d71-c05150499f00",
       21,
       {{4, "put_IsScriptEnabled"},
        {6, "put_IsWebMessageEnabled"},
        {12, "put_AreDevToolsEnabled"},
        {18, "put_IsZoomControlEnabled"}},
       caller<SettingsOf<ICoreWebView2Settings>>()},
      {"ICoreWebView2Settings2",
       IID_ICoreWebView2Settings2,
       "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a",
       23,
       {{18, "put_IsZoomControlEnabled"}, {22, "put_UserAgent"}},
       caller<Settings2>()},
      {"ICoreWebView2NavigationStartingEventHandler",
       IID_ICoreWebView2NavigationStartingEventHandler,
       "9adbe429-f36d-432b-9ddc-f8881fbd76e3",
       4,
       {{3, "Invoke"}},
       caller<NavigationStartingHandler>()},
      {"ICoreWebView2NavigationStartingEventArgs",
       IID_ICoreWebView2NavigationStartingEventArgs,
       "5b495469-e119-438a-9b18-7604f25f2e49",
       10,
       {{3, "get_Uri"}, {8, "put_Cancel"}},
       caller<NavigationStartingArgs>()},
      {"ICoreWebView2WebMessageReceivedEventHandler",
       IID_ICoreWebView2WebMessageReceivedEventHandler,
       "57213f19-00e6-49fa-8e07-898ea01ecbd2",
       4,
       {{3, "Invoke"}},
       caller<WebMessageHandler>()},
      {"ICoreWebView2WebMessageReceivedEventArgs",
       IID_ICoreWebView2WebMessageReceivedEventArgs,
       "0f99a40c-e962-4207-9e92-e3d542eff849",
       6,
       {{3, "get_Source"}, {5, "TryGetWebMessageAsString"}},
       caller<WebMessageArgs>()},
      {"ICoreWebView2WebResourceRequestedEventHandler",
       IID_ICoreWebView2WebResourceRequestedEventHandler,
       "ab00b74c-15f1-4646-80e8-e76341d25d71",
       4,
       {{3, "Invoke"}},
       caller<ResourceHandler>()},
      {"ICoreWebView2WebResourceRequestedEventArgs",
       IID_ICoreWebView2WebResourceRequestedEventArgs,
       "453e667f-12c7-49d4-be6d-ddbe7956f57a",
       8,
       {{3, "get_Request"}, {5, "put_Response"}, {6, "GetDeferral"}},
       caller<ResourceArgs>()},
      {"ICoreWebView2WebResourceRequest",
       IID_ICoreWebView2WebResourceRequest,
       "97055cd4-512c-4264-8b5f-e3f446cea6a5",
       10,
       {{3, "get_Uri"}, {5, "get_Method"}},
       caller<ResourceRequest>()},
      {"ICoreWebView2WebResourceResponse",
       IID_ICoreWebView2WebResourceResponse,
       "aafcc94f-fa27-48fd-97df-830ef75aaec9",
       10,
       {{5, "get_Headers"}, {7, "put_StatusCode"}},
       caller<ResourceResponse>()},
      {"ICoreWebView2HttpResponseHeaders",
       IID_ICoreWebView2HttpResponseHeaders,
       "03c5ff5a-9b45-4a88-881c-89a9f328619c",
       8,
       {{3, "AppendHeader"}},
       caller<ResponseHeaders>()},
      {"ICoreWebView2Deferral",
       IID_ICoreWebView2Deferral,
       "c10e7f7b-b585-46f0-a623-8befbf3e4ee0",
       4,
       {{3, "Complete"}},
       caller<Deferral>()},
      {"ICoreWebView2NewWindowRequestedEventHandler",
       IID_ICoreWebView2NewWindowRequestedEventHandler,
       "d4c185fe-c81c-4989-97af-2d3fa7ab5651",
       4,
       {{3, "Invoke"}},
       caller<NewWindowHandler>()},
      {"ICoreWebView2NewWindowRequestedEventArgs",
       IID_ICoreWebView2NewWindowRequestedEventArgs,
       "34acb11c-fc37-4418-9132-f9c21d1eafb9",
       11,
       {{3, "get_Uri"}, {6, "put_Handled"}},
       caller<NewWindowArgs>()},
      {"ICoreWebView2ExecuteScriptCompletedHandler",
       IID_ICoreWebView2ExecuteScriptCompletedHandler,
       "49511172-cc67-4bca-9923-137112f4c4cc",
       4,
       {{3, "Invoke"}},
       caller<ExecuteScriptCompleted>()},
      {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler",
       IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
       "b99369f3-9b11-47b5-bc6f-8e7895fcea17",
       4,
       {{3, "Invoke"}},
       caller<AddScriptCompleted>()},
      {"ICoreWebView2ProcessFailedEventHandler",
       IID_ICoreWebView2ProcessFailedEventHandler,
       "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1",
       4,
       {{3, "Invoke"}},
       caller<ProcessFailedHandler>()},
      {"ICoreWebView2ProcessFailedEventArgs",
       IID_ICoreWebView2ProcessFailedEventArgs,
       "8155a9a4-1474-4a86-8cae-151b0fa6b8ca",
       4,
       {{3, "get_ProcessFailedKind"}},
       caller<ProcessFailedArgs>()},
  };
  // Each row runs as one group of checks. The trace adds the interface name to any failure.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(iid_text(row.iid), row.publishedIid);
    // The first three slots of every interface must be IUnknown's, in this order.
    EXPECT_EQ(row.call(0), "QueryInterface");
    EXPECT_EQ(row.call(1), "AddRef");
    EXPECT_EQ(row.call(2), "Release");
    // Every method the program calls must run when its published index is called, as the runtime
    // would call it.
    for (const auto& [slot, method] : row.used)
      EXPECT_EQ(row.call(slot), method) << "slot " << slot;
    // A declaration with a method too many puts a declared method at this index, and one with a
    // method too few puts past_the_end below it. Either way the name differs, and the test fails.
    EXPECT_EQ(row.call(row.slots), "past the end") << "slots in all";
  }
}

}  // namespace
