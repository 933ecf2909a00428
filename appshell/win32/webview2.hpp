/*
 * Gives C++ shapes to the WebView2 COM objects so the program can call them through their virtual
 * tables. Creation is a chain of completion handlers. The entry point reports an environment, the
 * environment's CreateCoreWebView2Controller reports a controller for a parent window, and the
 * controller's get_CoreWebView2 gives the web view. From the web view the program reads settings
 * and registers event handlers, and each registration returns a token. Intercepted web resource
 * requests are answered with responses the environment creates, possibly after taking a deferral.
 */
#pragma once
// The WebView2 interfaces this program calls, declared by us from the platform's binary
// interface: one struct per interface, its IID beside it, every slot in the platform's order.
// A slot the program never calls keeps its place with an `unused_slot_N` placeholder; a derived
// interface's slots continue after its base's. The runtime hands these out and calls our
// handlers on the thread that created the environment.
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>
// After windows.h, which they need.
#include <eventtoken.h>

namespace appshell::win32::webview2 {

// Only the value the program passes is named: ALL asks for requests of every resource kind. The
// int underlying type keeps the size the binary interface expects.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
// Passed to MoveFocus; PROGRAMMATIC is the only reason named, for focus moved by code.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
// Written by get_ProcessFailedKind as a raw integer, so these numbers must match the runtime's.
// The int underlying type can also hold a kind not named here.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Declared ahead because the interfaces name one another in their parameters; for example, the
// environment's CreateCoreWebView2Controller takes a handler that is defined after it.
struct ICoreWebView2;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2Deferral;
struct ICoreWebView2Environment;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceResponse;

// The identifier QueryInterface is asked with. A struct's IID and its slot layout must belong to
// the same interface, or calls land in the wrong method.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// Implemented by the program and passed to the entry point. Invoke gets the creation's HRESULT
// and, on success, the environment, which the handler must AddRef to keep past the call.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Slot 3 is the first after IUnknown's QueryInterface, AddRef and Release, which every interface
  // here inherits at slots 0 to 2.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Environment* result) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Makes the controllers and the response objects for intercepted requests.
struct ICoreWebView2Environment : IUnknown {
  // Asynchronous: the controller arrives later through the handler's Invoke on the same thread,
  // and its web view becomes a child of parentWindow.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // slot 3
  // Builds a response to set on a WebResourceRequested event from a body stream, a status, a
  // reason phrase and one string of header lines. The new object comes back through response with
  // a reference the caller must Release.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;  // slot 4
  // Placeholders have bodies rather than = 0, so only the slots the program calls stay pure. Their
  // E_NOTIMPL is never what the runtime's objects run, since those objects bring their own tables.
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// Invoke gets the controller, which the handler must AddRef to keep; a failed errorCode leaves no
// controller to use.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Controller* result) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// Places the web view inside the parent window: visibility, bounds, focus and shutdown.
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_3() { return E_NOTIMPL; }
  // Takes a Win32 BOOL, which is an int, not a C++ bool: the parameter's size must match the
  // runtime's slot.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;  // slot 4
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() { return E_NOTIMPL; }
  // The RECT is passed by value in the parent's client coordinates; for example, {0, 0, 800, 600}
  // fills an 800 by 600 client area.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;  // slot 6
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_10() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_11() { return E_NOTIMPL; }
  // Gives keyboard focus to the page.
  virtual HRESULT STDMETHODCALLTYPE
  MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;  // slot 12
  virtual HRESULT STDMETHODCALLTYPE unused_slot_13() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_14() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_16() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_17() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_18() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_19() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_20() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_21() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_22() { return E_NOTIMPL; }
  // Called when the parent window moves, so the runtime can keep what it places on screen in step.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;             // slot 23
  // Shuts the web view down; the controller is not to be used after it.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                         // slot 24
  // The page's web view, returned with a reference the caller must Release.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;  // slot 25
};

inline constexpr IID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// Controller2 and Controller3 add nothing the program calls. They exist so that Controller4's
// slots are counted on top of theirs.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_26() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_27() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2Controller3 = {
    0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_28() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_29() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_30() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_31() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_32() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_33() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_34() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_35() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2Controller4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
// Obtained by QueryInterface on a controller with IID_ICoreWebView2Controller4. A runtime without
// this version answers E_NOINTERFACE, so put_AllowExternalDrop cannot be counted on.
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_36() { return E_NOTIMPL; }
  // This is slot 37 because the three bases' slots end at 35 and placeholder 36 comes first.
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;  // slot 37
};

inline constexpr IID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// The page itself: navigation, scripts, messages and the events the program listens to.
struct ICoreWebView2 : IUnknown {
  // The settings object, returned with a reference the caller must Release.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // slot 3
  // Out strings are allocated by the runtime and owned by the caller, who frees them with
  // CoTaskMemFree; the same holds for every LPWSTR* parameter in these interfaces.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                         // slot 4
  // Starts loading uri; how the navigation goes is reported through events, not through this
  // return value.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                           // slot 5
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() { return E_NOTIMPL; }
  // The runtime writes the token that identifies this registration and keeps its own reference to
  // the handler.
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                         EventRegistrationToken* token) = 0;  // slot 7
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_10() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_11() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_12() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_13() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_14() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_16() { return E_NOTIMPL; }
  // Uses the same handler type as NavigationStarting but is raised for navigations inside frames,
  // so one handler can serve both when sender and args are all it needs.
  virtual HRESULT STDMETHODCALLTYPE
  add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0;  // slot 17
  virtual HRESULT STDMETHODCALLTYPE unused_slot_18() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_19() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_20() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_21() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_22() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_23() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_24() { return E_NOTIMPL; }
  // Raised when a runtime process exits or stops responding; the args tell which kind.
  virtual HRESULT STDMETHODCALLTYPE
  add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                    EventRegistrationToken* token) = 0;  // slot 25
  virtual HRESULT STDMETHODCALLTYPE unused_slot_26() { return E_NOTIMPL; }
  // The script runs in each new document before the document's own scripts; the handler's Invoke
  // reports the outcome later.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // slot 27
  virtual HRESULT STDMETHODCALLTYPE unused_slot_28() { return E_NOTIMPL; }
  // Runs in the current document. The result comes back to the handler as JSON text, so a script
  // ending in 1+1 yields the text 2.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(
      LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // slot 29
  virtual HRESULT STDMETHODCALLTYPE unused_slot_30() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // slot 31
  virtual HRESULT STDMETHODCALLTYPE unused_slot_32() { return E_NOTIMPL; }
  // Delivered to the page's message listener as a string, so structured data must be serialized
  // first.
  virtual HRESULT STDMETHODCALLTYPE
  PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;  // slot 33
  // The counterpart for messages the page posts; a handler reads them with
  // TryGetWebMessageAsString on the args.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) = 0;  // slot 34
  virtual HRESULT STDMETHODCALLTYPE unused_slot_35() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_36() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_37() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_38() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_39() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_40() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_41() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_42() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_43() { return E_NOTIMPL; }
  // Raised when the page opens a window; setting Handled on the args keeps the runtime from
  // opening one itself.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                         EventRegistrationToken* token) = 0;  // slot 44
  virtual HRESULT STDMETHODCALLTYPE unused_slot_45() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_46() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_47() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_48() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_49() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_50() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_51() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_52() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_53() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_54() { return E_NOTIMPL; }
  // Raised only for requests that match a filter added with AddWebResourceRequestedFilter, so both
  // calls are needed before any request arrives.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;  // slot 55
  virtual HRESULT STDMETHODCALLTYPE unused_slot_56() { return E_NOTIMPL; }
  // uri may contain * wildcards; with CONTEXT_ALL the filter covers every kind of resource.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;  // slot 57
  virtual HRESULT STDMETHODCALLTYPE unused_slot_58() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_59() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_60() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// Switches for one web view; each put_ takes a Win32 BOOL.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;  // slot 4
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE
  put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;  // slot 6
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_10() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_11() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;  // slot 12
  virtual HRESULT STDMETHODCALLTYPE unused_slot_13() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_14() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_16() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_17() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;  // slot 18
  virtual HRESULT STDMETHODCALLTYPE unused_slot_19() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_20() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2Settings2 = {
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
// Obtained by QueryInterface from the settings pointer; its slots continue at 21, after the base's
// last slot at 20.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_21() { return E_NOTIMPL; }
  // Replaces the user agent that the page and its requests report.
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR userAgent) = 0;  // slot 22
};

inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// Invoke runs before the navigation starts; from the args the handler can read the target and
// cancel it.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
  // Passing TRUE stops the navigation to the address get_Uri reports.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // slot 8
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
// get_Source gives the URI of the document that posted the message, which a handler can check
// before acting on it.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  // Fails when the page posted something other than a string.
  virtual HRESULT STDMETHODCALLTYPE
  TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;  // slot 5
};

inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
// get_Request gives the intercepted request and put_Response answers it; GetDeferral lets that
// answer come after Invoke returns.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_Request(ICoreWebView2WebResourceRequest** request) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE
  put_Response(ICoreWebView2WebResourceResponse* response) = 0;                         // slot 5
  // Once a deferral is taken, the runtime waits for its Complete before using the response, so
  // every deferral must be completed.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;  // slot 6
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2WebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
// get_Method gives the HTTP method as text, such as GET.
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // slot 5
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2WebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
// Adjusts a response after CreateWebResourceResponse has made it.
struct ICoreWebView2WebResourceResponse : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE unused_slot_3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE
  get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;  // slot 5
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;  // slot 7
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2HttpResponseHeaders = {
    0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
struct ICoreWebView2HttpResponseHeaders : IUnknown {
  // Adds the name and value as one more header of the response.
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2Deferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
// Complete lets the runtime go on with the deferred event; it is called once for each deferral.
struct ICoreWebView2Deferral : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
// get_Uri gives the address the page tried to open in a new window.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // slot 6
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE unused_slot_10() { return E_NOTIMPL; }
};

inline constexpr IID IID_ICoreWebView2ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  // resultObjectAsJson belongs to the caller and is valid only during the call; a handler copies
  // it to keep it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           LPCWSTR resultObjectAsJson) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // errorCode tells whether the script was added, and id names it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;  // slot 3
};

inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
// Only one slot is declared because the program reads nothing here but which kind failed.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;  // slot 3
};

// The client library's entry point (EmbeddedBrowserWebView.dll): `flag` true and `runtimeType` 0
// for an installed runtime; `options` may be null.
using CreateWebViewEnvironmentWithOptionsInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool flag, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace appshell::win32::webview2
