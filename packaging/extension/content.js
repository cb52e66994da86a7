// Content script: runs in the top frame of the web application's pages (the
// origin of "matches" in manifest.json) and passes messages between the page
// and the extension's service worker.
//
// The page talks to it with window.postMessage (see qorvascan-page.js):
//   {qorvascan: "qorvascan:page", type: "open", message: {...}}     opens the control,
//                                                                    `message` is its first message
//   {qorvascan: "qorvascan:page", type: "message", message: {...}}  one message for the control
// and hears back:
//   {qorvascan: "qorvascan:extension", message: {"event": ...}}
// where the events are the control's own (OnClosePage, PropertyError,
// MessageError, form events) plus "Opened" (the request reached the
// extension) and "Closed" (the control's channel has ended, with the reason).
//
// Only messages posted by this very window on its own origin are taken:
// posts from child frames, from other windows and from other origins are
// dropped without an answer.
"use strict";

(() => {
    const FROM_PAGE = "qorvascan:page";
    const TO_PAGE = "qorvascan:extension";
    const origin = window.location.origin;
    let port = null;

    function toPage(message) {
        window.postMessage({ qorvascan: TO_PAGE, message }, origin);
    }

    function isPlainObject(value) {
        return value !== null && typeof value === "object" && !Array.isArray(value);
    }

    function open(first) {
        if (port) {
            toPage({ event: "MessageError", message: "the control is already open on this page" });
            return;
        }
        const current = chrome.runtime.connect({ name: "qorvascan" });
        port = current;
        let closedSent = false;
        current.onMessage.addListener((message) => {
            if (!isPlainObject(message)) return;
            if (message.event === "Closed") closedSent = true;
            toPage(message);
        });
        current.onDisconnect.addListener(() => {
            if (port === current) port = null;
            // The service worker says why before it lets go; when it went
            // away without a word (the extension was reloaded), say so here.
            if (!closedSent) toPage({ event: "Closed", message: "the extension has ended the connection" });
        });
        toPage({ event: "Opened" });
        current.postMessage(first);
    }

    window.addEventListener("message", (event) => {
        if (event.source !== window || event.origin !== origin) return;
        const data = event.data;
        if (!isPlainObject(data) || data.qorvascan !== FROM_PAGE || !isPlainObject(data.message)) return;
        if (data.type === "open") {
            open(data.message);
        } else if (data.type === "message") {
            if (port) {
                port.postMessage(data.message);
            } else {
                toPage({ event: "MessageError", message: "the control is not open" });
            }
        }
    });
})();
