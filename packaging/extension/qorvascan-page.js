// qorvascan-page.js: drives the Qorva Scan capture control from a page of the
// case-handling web application, through the Qorva Scan browser extension
// (which must be installed and configured for the page's origin).
//
//   <script src="qorvascan-page.js"></script>
//   qorvascan.on("OnClosePage", () => window.close());
//   qorvascan.on("PropertyError", (e) => console.warn(e.name, e.message));
//   qorvascan.open({url: "https://cases.example/app/", mode: "DSCAN", caseid: "...", work_no: "..."});
//   ...
//   qorvascan.close();
//
// open(properties[, {timeout}])  starts the control with the properties (names as the control
//                                knows them, values as texts or numbers); returns a Promise that
//                                is fulfilled once the extension has taken the request and
//                                rejected when no extension answers within `timeout` ms (3000)
// set(properties)                further property assignments while the control is open
// on(eventName, handler)         handler(event) for "OnClosePage", "PropertyError" ({name,
//                                message}), "MessageError" ({message}), "Closed" ({message}: the
//                                control has ended) and the form events ("OnKeyPress" with
//                                {key}, "OnClick", ...); returns a function that removes it
// close()                        closes the control (its window closes; the control ends)
(function (global) {
    "use strict";

    const TO_EXTENSION = "qorvascan:page";
    const FROM_EXTENSION = "qorvascan:extension";
    const FORM_EVENTS = [
        "OnActivate", "OnClick", "OnCreate", "OnDblClick", "OnDestroy",
        "OnDeactivate", "OnKeyPress", "OnMouseEnter", "OnMouseLeave", "OnPaint",
    ];
    const origin = global.location.origin;
    const handlers = new Map();
    let state = "closed"; // "opening", "open"
    let opening = null; // {resolve, reject, timer} while waiting for the extension

    function post(type, message) {
        global.postMessage({ qorvascan: TO_EXTENSION, type, message }, origin);
    }

    function wantedFormEvents() {
        return FORM_EVENTS.filter((name) => (handlers.get(name) || []).length > 0);
    }

    function dispatch(name, event) {
        for (const handler of (handlers.get(name) || []).slice()) {
            try {
                handler(event);
            } catch (e) {
                console.error("qorvascan: a handler of " + name + " failed", e);
            }
        }
    }

    global.addEventListener("message", (event) => {
        if (event.source !== global || event.origin !== origin) return;
        const data = event.data;
        if (!data || data.qorvascan !== FROM_EXTENSION || !data.message) return;
        const message = data.message;
        if (message.event === "Opened") {
            if (opening) {
                clearTimeout(opening.timer);
                opening.resolve();
                opening = null;
            }
            state = "open";
            return;
        }
        if (message.event === "Closed") state = "closed";
        if (typeof message.event === "string") dispatch(message.event, message);
    });

    function open(properties, options) {
        if (state !== "closed") return Promise.reject(new Error("the control is already open"));
        const timeout = (options && options.timeout) || 3000;
        const first = { set: properties || {} };
        const events = wantedFormEvents();
        if (events.length > 0) first.events = events;
        state = "opening";
        return new Promise((resolve, reject) => {
            opening = {
                resolve,
                reject,
                timer: setTimeout(() => {
                    opening = null;
                    state = "closed";
                    reject(new Error("the Qorva Scan extension does not answer on this page: " +
                        "is it installed, and configured for " + origin + "?"));
                }, timeout),
            };
            post("open", first);
        });
    }

    function set(properties) {
        if (state === "closed") throw new Error("the control is not open");
        post("message", { set: properties });
    }

    function on(name, handler) {
        if (typeof handler !== "function") throw new TypeError("on(" + name + "): the handler is not a function");
        if (!handlers.has(name)) handlers.set(name, []);
        handlers.get(name).push(handler);
        const formEvent = FORM_EVENTS.includes(name);
        if (formEvent && state !== "closed") post("message", { events: wantedFormEvents() });
        return () => {
            const list = handlers.get(name) || [];
            const i = list.indexOf(handler);
            if (i >= 0) list.splice(i, 1);
            if (formEvent && state !== "closed") post("message", { events: wantedFormEvents() });
        };
    }

    function close() {
        if (state === "closed") return;
        post("message", { close: true });
    }

    global.qorvascan = Object.freeze({ open, set, on, close });
})(window);
