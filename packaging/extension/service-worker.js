// Service worker: for every page that opens the control it starts the
// native host (qorvascan) with runtime.connectNative and keeps that port for
// as long as the page keeps its own port open. Messages pass unchanged in
// both directions; when either side ends, the other is ended too, so the
// control closes when the page goes away.
//
// Only the content script of this extension, in the top frame of a page
// whose address matches the content script's "matches" in manifest.json,
// may open the control: the match pattern there is the one setting that
// names the web application.
"use strict";

const HOST_NAME = "com.qorva.scan";

// A match pattern ("https://cases.example/*", "http://127.0.0.1:8080/app/*",
// "https://*.example/*") as a regular expression over a whole URL; null for
// anything this extension does not accept (e.g. <all_urls>).
function matchPatternToRegExp(pattern) {
    const m = /^(\*|https?):\/\/(\*|(?:\*\.)?[^/*:]+(?::\d+)?)(\/.*)$/.exec(pattern);
    if (!m) return null;
    const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const scheme = m[1] === "*" ? "https?" : m[1];
    let host;
    if (m[2] === "*") {
        host = "[^/?#]+";
    } else {
        const withPort = /:\d+$/.test(m[2]);
        const name = m[2].startsWith("*.") ? "(?:[^/?#.]+\\.)*" + escape(m[2].slice(2)) : escape(m[2]);
        host = withPort ? name : name + "(?::\\d+)?";
    }
    const path = m[3].split("*").map(escape).join(".*");
    return new RegExp("^" + scheme + ":\\/\\/" + host + path + "$");
}

const allowedPages = chrome.runtime
    .getManifest()
    .content_scripts.flatMap((script) => script.matches)
    .map(matchPatternToRegExp)
    .filter((re) => re !== null);

function senderAllowed(sender) {
    if (!sender || sender.id !== chrome.runtime.id || sender.frameId !== 0 || !sender.tab) return false;
    if (typeof sender.url !== "string") return false;
    const url = sender.url.split("#")[0];
    return allowedPages.some((re) => re.test(url));
}

function isPlainObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

chrome.runtime.onConnect.addListener((page) => {
    if (page.name !== "qorvascan" || !senderAllowed(page.sender)) {
        page.disconnect();
        return;
    }
    let ended = false;
    let host;
    try {
        host = chrome.runtime.connectNative(HOST_NAME);
    } catch (e) {
        page.postMessage({ event: "Closed", message: "cannot start the control: " + e.message });
        page.disconnect();
        return;
    }
    host.onMessage.addListener((message) => {
        if (!ended && isPlainObject(message)) page.postMessage(message);
    });
    host.onDisconnect.addListener(() => {
        if (ended) return;
        ended = true;
        const reason = chrome.runtime.lastError ? chrome.runtime.lastError.message : "the control has ended";
        page.postMessage({ event: "Closed", message: reason });
        page.disconnect();
    });
    page.onMessage.addListener((message) => {
        if (!ended && isPlainObject(message)) host.postMessage(message);
    });
    page.onDisconnect.addListener(() => {
        // The page went away (closed, reloaded, navigated): the host sees
        // its input end and closes the control.
        if (ended) return;
        ended = true;
        host.disconnect();
    });
});
