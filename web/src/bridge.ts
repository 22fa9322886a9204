// The page's one road to the native host. Calls go out as JSON text through
// the web view's script-message handler, whose promise carries the answer;
// events come back through window.__hostDeliver, which the host evaluates in
// the page.

export type JsonValue =
  null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export type JsonObject = { [key: string]: JsonValue };

interface HostMessageHandler {
  postMessage(text: string): Promise<unknown>;
}

interface HostIdentity {
  windowLabel?: string;
  webviewLabel?: string;
}

interface EventDelivery {
  kind: "event";
  event: string;
  id: number;
  payload: JsonValue;
}

declare global {
  interface Window {
    __HOST__?: HostIdentity;
    __hostDeliver?: (message: unknown) => void;
    webkit?: { messageHandlers?: { host?: HostMessageHandler } };
  }
}

type EventHandler = (payload: JsonValue) => void;
type ChannelHandler = (message: JsonValue) => void;

interface ChannelDelivery {
  kind: "channel";
  channel: number;
  message: JsonValue;
}

// Listener id (as the host numbered the subscription) to its handler.
const eventHandlers = new Map<number, { event: string; handler: EventHandler }>();

// The host may deliver to a new listener as it answers the subscription (a
// state it tells every new listener), and the engine runs that delivery
// before the page has read the answer. So while any subscription is on its
// way, a delivery for a listener not known yet waits here for its answer.
let earlyDeliveries: EventDelivery[] = [];
let subscriptionsUnderWay = 0;

// Channel id (chosen here, passed as a call's "channel" argument) to its handler.
const channelHandlers = new Map<number, ChannelHandler>();
let nextChannelId = 1;

function hostHandler(): HostMessageHandler {
  const handler = window.webkit?.messageHandlers?.host;
  if (!handler) throw new Error("the native host's message handler is missing");
  return handler;
}

function post(kind: "command" | "service", name: string, args: JsonObject): Promise<unknown> {
  try {
    return hostHandler().postMessage(JSON.stringify({ kind, name, args }));
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Calls one of the program's native commands by name. */
export function invoke<T = unknown>(command: string, args: JsonObject = {}): Promise<T> {
  return post("command", command, args) as Promise<T>;
}

/** Calls an operation of a host service, e.g. callService("sql", "open", {url}). */
export function callService<T = unknown>(
  service: string,
  operation: string,
  args: JsonObject = {},
): Promise<T> {
  return post("service", `${service}.${operation}`, args) as Promise<T>;
}

/**
 * Subscribes to a host event sent to any target. Resolves once the host has
 * registered the subscription; every later delivery calls the handler with
 * the event's payload.
 */
export async function listen(event: string, handler: EventHandler): Promise<number> {
  subscriptionsUnderWay += 1;
  try {
    const id = await callService<number>("event", "listen", { event, target: "any" });
    eventHandlers.set(id, { event, handler });
    const early = earlyDeliveries.filter((delivery) => delivery.id === id);
    earlyDeliveries = earlyDeliveries.filter((delivery) => delivery.id !== id);
    for (const delivery of early) if (delivery.event === event) handler(delivery.payload);
    return id;
  } finally {
    subscriptionsUnderWay -= 1;
    if (subscriptionsUnderWay === 0) earlyDeliveries = [];
  }
}

/** The label of the window showing this page, as the host injected it. */
export function windowLabel(): string {
  return window.__HOST__?.windowLabel ?? "";
}

/**
 * Opens a stream of messages from the host (a download's progress). Pass the
 * id as the "channel" argument of the call that reports through it; close it
 * when that call has ended.
 */
export function openChannel(handler: ChannelHandler): { id: number; close(): void } {
  const id = nextChannelId++;
  channelHandlers.set(id, handler);
  return { id, close: () => channelHandlers.delete(id) };
}

function isChannelDelivery(message: unknown): message is ChannelDelivery {
  if (typeof message !== "object" || message === null) return false;
  const m = message as Record<string, unknown>;
  return m.kind === "channel" && typeof m.channel === "number";
}

function isEventDelivery(message: unknown): message is EventDelivery {
  if (typeof message !== "object" || message === null) return false;
  const m = message as Record<string, unknown>;
  return m.kind === "event" && typeof m.event === "string" && typeof m.id === "number";
}

function deliver(message: unknown): void {
  const parsed = typeof message === "string" ? (JSON.parse(message) as unknown) : message;
  if (isChannelDelivery(parsed)) {
    channelHandlers.get(parsed.channel)?.(parsed.message);
    return;
  }
  if (!isEventDelivery(parsed)) return;
  const listener = eventHandlers.get(parsed.id);
  if (!listener) {
    if (subscriptionsUnderWay > 0) earlyDeliveries.push(parsed);
    return;
  }
  if (listener.event !== parsed.event) return;
  listener.handler(parsed.payload);
}

window.__hostDeliver = deliver;
