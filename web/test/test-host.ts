// A stand-in for the native host that speaks the page bridge at the
// transport level: JSON text in through the script-message handler, a
// promise out, events back through window.__hostDeliver. SQL runs against a
// real SQLite file holding the program's three schema steps.

import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { isAbsolute, join } from "node:path";
import { fileURLToPath, URL as FileUrl } from "node:url";
import Database from "better-sqlite3";

// The schema steps, read from the same files the program embeds (schema/*.sql,
// run in the order of their leading numbers): the service records a digest
// of each text, so a single changed space matters.
const SCHEMA_DIR = fileURLToPath(new FileUrl("../../schema/", import.meta.url));
export const MOOD_MIGRATIONS: readonly { version: number; file: string; sql: string }[] =
  readdirSync(SCHEMA_DIR)
    .filter((file) => /^\d+-.*\.sql$/.test(file))
    .map((file) => ({
      version: Number.parseInt(file, 10),
      file,
      sql: readFileSync(join(SCHEMA_DIR, file), "utf8"),
    }))
    .sort((a, b) => a.version - b.version);

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Args = Record<string, Json>;

export interface HostCall {
  kind: "command" | "service";
  name: string;
  args: Args;
}

export interface TestHostOptions {
  windowLabel?: string;
  dbUrl?: string;
  soundEnabled?: boolean;
  /** False: the program runs without a click player, as when a sound failed to load. */
  clickPlayer?: boolean;
  /**
   * The updater service: "none" answers each check with no release; "missing"
   * leaves the service unregistered, so checks fail with not-found; an
   * object is the update record every check offers. A download answers null
   * (hold it with hold("updater.download_and_install") and report progress
   * with sendOnChannel meanwhile).
   */
  updater?: "none" | "missing" | Args;
  /** True: other windows cover the page's window whole from the start. */
  covered?: boolean;
}

/**
 * The statement's "$N" placeholders as better-sqlite3 named parameters
 * ("@pN"), so that one number may appear several times and "$10" is not
 * read as "$1" followed by "0".
 */
export function translatePlaceholders(query: string): string {
  return query.replace(/\$(\d+)/g, "@p$1");
}

/** Statement values as named parameters; numbers stay JS numbers, so they bind as doubles. */
export function bindValues(values: readonly Json[]): Record<string, string | number | null> {
  const bound: Record<string, string | number | null> = {};
  values.forEach((value, i) => {
    if (value !== null && typeof value !== "string" && typeof value !== "number") {
      throw new Error(`value ${i + 1} is neither text, number nor null`);
    }
    bound[`p${i + 1}`] = value;
  });
  return bound;
}

function rowToJson(row: Record<string, unknown>): Record<string, Json> {
  const out: Record<string, Json> = {};
  for (const [column, value] of Object.entries(row)) {
    if (Buffer.isBuffer(value)) out[column] = Array.from(value);
    else if (typeof value === "bigint") out[column] = Number(value);
    else out[column] = value as Json;
  }
  return out;
}

class HostError extends Error {}

export class TestHost {
  readonly calls: HostCall[] = [];
  /** The names of the calls made before the host's first answer went out. */
  callsBeforeFirstAnswer: string[] | null = null;
  readonly clicks: number[] = [];
  readonly windowCalls: { operation: string; args: Args }[] = [];
  readonly settingsWindowOpens: number[] = [];
  /** The save dialog's answer: the chosen path, or null as when the user cancels. */
  saveDialogAnswer: string | null = null;
  readonly writtenFiles: { path: string; contents: string }[] = [];
  soundEnabled: boolean;
  /** The native side's reminder and start-at-login records. */
  reminder = { enabled: true, time: "21:00" };
  autostartEnabled = true;
  dbUrl: string;
  clickPlayer: boolean;
  updater: "none" | "missing" | Args;

  private readonly label: string;
  private covered: boolean;
  private readonly settingsDir: string;
  private readonly connections = new Map<string, Database.Database>();
  private readonly pendingMigrations = new Set<string>();
  private readonly listeners: { event: string; id: number }[] = [];
  private readonly failures = new Map<string, string>();
  private readonly gates = new Map<string, Promise<void>>();
  private nextListenerId = 1;

  constructor(options: TestHostOptions = {}) {
    this.label = options.windowLabel ?? "main";
    this.dbUrl = options.dbUrl ?? "sqlite:moods.db";
    this.soundEnabled = options.soundEnabled ?? true;
    this.clickPlayer = options.clickPlayer ?? true;
    this.updater = options.updater ?? "none";
    this.covered = options.covered ?? false;
    this.settingsDir = mkdtempSync(join(tmpdir(), "tovali-page-"));
    // Start-up registers the steps under the default URL; the first open of
    // that URL in the run applies them.
    this.pendingMigrations.add(this.dbUrl);
  }

  /** Puts the bridge in place of the native one, as the host does before the page's script runs. */
  install(): this {
    window.__HOST__ = Object.freeze({ windowLabel: this.label, webviewLabel: this.label });
    window.webkit = {
      messageHandlers: { host: { postMessage: (text: string) => this.receive(text) } },
    };
    return this;
  }

  dispose(): void {
    for (const connection of this.connections.values()) connection.close();
    this.connections.clear();
    rmSync(this.settingsDir, { recursive: true, force: true });
    delete window.webkit;
    delete window.__HOST__;
  }

  /** Every later call of this command or operation fails with the text. */
  fail(name: string, errorText: string): void {
    this.failures.set(name, errorText);
  }

  heal(name: string): void {
    this.failures.delete(name);
  }

  /** Holds the answers to this command or operation until the returned function is called. */
  hold(name: string): () => void {
    let release!: () => void;
    this.gates.set(name, new Promise<void>((resolve) => (release = resolve)));
    return () => {
      this.gates.delete(name);
      release();
    };
  }

  /** Sends an event to every page listener of that name, as the native emit does. */
  emit(event: string, payload: Json): void {
    for (const listener of this.listeners.filter((l) => l.event === event)) {
      window.__hostDeliver?.({ kind: "event", event, id: listener.id, payload });
    }
  }

  /**
   * Covers the page's window whole or shows some of it again; as the native
   * window does, only a change reaches the page's window-covered listeners.
   */
  setCovered(covered: boolean): void {
    if (covered === this.covered) return;
    this.covered = covered;
    this.emit("window-covered", covered);
  }

  /** Delivers a message on the channel the page opened with this id. */
  sendOnChannel(channel: number, message: Json): void {
    window.__hostDeliver?.({ kind: "channel", channel, message });
  }

  listenerCount(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  callsOf(name: string): HostCall[] {
    return this.calls.filter((call) => call.name === name);
  }

  /** The real database behind a URL, for fixtures and for checking what the page wrote. */
  database(url = this.dbUrl): Database.Database {
    return this.open(url);
  }

  private async receive(text: string): Promise<unknown> {
    const message = JSON.parse(text) as HostCall;
    this.calls.push(message);
    // Answers never arrive in the same turn as the call, as with the real host.
    await Promise.resolve();
    this.callsBeforeFirstAnswer ??= this.calls.map((call) => call.name);
    const gate = this.gates.get(message.name);
    if (gate) await gate;
    const failure = this.failures.get(message.name);
    if (failure !== undefined) throw failure;
    try {
      const answer = message.kind === "command" ? this.command(message) : this.service(message);
      // The answer crosses the bridge as JSON.
      return JSON.parse(JSON.stringify(answer ?? null)) as unknown;
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
  }

  private command({ name, args }: HostCall): Json {
    switch (name) {
      case "get_db_url":
        return this.dbUrl;
      case "get_sound_enabled":
        return this.soundEnabled;
      case "play_click_sound": {
        if (typeof args.index !== "number" || !Number.isInteger(args.index) || args.index < 0) {
          throw new HostError(
            "invalid arguments for command play_click_sound: key index: expected an unsigned integer",
          );
        }
        if (!this.clickPlayer) {
          throw new HostError(
            "command play_click_sound: parameter player needs state that was never registered",
          );
        }
        this.clicks.push(args.index);
        return null;
      }
      case "refresh_icon_registration":
        return null;
      case "get_reminder_settings":
        return { ...this.reminder };
      case "set_reminder_enabled":
        if (typeof args.enabled !== "boolean") {
          throw new HostError(
            "invalid arguments for command set_reminder_enabled: key enabled: expected a boolean",
          );
        }
        this.reminder.enabled = args.enabled;
        return null;
      case "set_reminder_time":
        if (typeof args.time !== "string") {
          throw new HostError(
            "invalid arguments for command set_reminder_time: key time: expected a string",
          );
        }
        if (/^[0-9:]{5}$/.test(args.time) && args.time.split(":").length === 2)
          this.reminder.time = args.time;
        return null;
      case "get_autostart_enabled":
        return this.autostartEnabled;
      case "set_autostart_enabled":
        if (typeof args.enabled !== "boolean") {
          throw new HostError(
            "invalid arguments for command set_autostart_enabled: key enabled: expected a boolean",
          );
        }
        this.autostartEnabled = args.enabled;
        return null;
      case "get_dock_enabled":
      case "set_dock_enabled":
        throw new HostError(
          `command ${name}: parameter state needs state that was never registered`,
        );
      case "open_settings_window":
        this.settingsWindowOpens.push(Date.now());
        return null;
      default:
        throw new HostError(`${name} not found`);
    }
  }

  private service({ name, args }: HostCall): Json {
    const [service, operation] = name.split(".");
    if (service === "event" && operation === "listen") {
      if (typeof args.event !== "string" || args.target !== "any") {
        throw new HostError("invalid arguments for event.listen");
      }
      const id = this.nextListenerId++;
      this.listeners.push({ event: args.event, id });
      // The native host tells a new listener the covered state at once; in
      // the engine that delivery runs before the page reads the answer.
      if (args.event === "window-covered") {
        window.__hostDeliver?.({ kind: "event", event: args.event, id, payload: this.covered });
      }
      return id;
    }
    if (service === "window" && operation !== undefined) {
      if (
        operation === "set_size" &&
        (typeof args.width !== "number" || typeof args.height !== "number")
      ) {
        throw new HostError("invalid arguments for window.set_size");
      }
      this.windowCalls.push({ operation, args });
      return null;
    }
    if (service === "sql") return this.sql(operation ?? "", args);
    if (name === "dialog.save") return this.saveDialogAnswer;
    if (name === "fs.write_text_file") {
      if (typeof args.path !== "string" || typeof args.contents !== "string") {
        throw new HostError("invalid arguments for fs.write_text_file");
      }
      this.writtenFiles.push({ path: args.path, contents: args.contents });
      return null;
    }
    if (name === "app.version") return "0.7.4";
    if (name === "updater.check" && this.updater === "none") return null;
    if (this.updater !== "none" && this.updater !== "missing") {
      if (name === "updater.check") return this.updater;
      if (name === "updater.download_and_install") return null;
    }
    if (name === "process.relaunch") return null;
    throw new HostError(`${name} not found`);
  }

  private sql(operation: string, args: Args): Json {
    if (operation === "open") {
      if (typeof args.url !== "string") throw new HostError("invalid arguments for sql.open");
      this.open(args.url);
      return args.url;
    }
    const handle = args.db;
    const connection = typeof handle === "string" ? this.connections.get(handle) : undefined;
    if (!connection) throw new HostError(`database ${String(handle)} is not open`);
    if (typeof args.query !== "string" || !Array.isArray(args.values)) {
      throw new HostError(`invalid arguments for sql.${operation}`);
    }
    const statement = connection.prepare(translatePlaceholders(args.query));
    const params = bindValues(args.values);
    if (operation === "select") {
      return (statement.all(params) as Record<string, unknown>[]).map(rowToJson);
    }
    if (operation === "execute") {
      const info = statement.run(params);
      return { rows_affected: info.changes, last_insert_id: Number(info.lastInsertRowid) };
    }
    throw new HostError(`sql.${operation} not found`);
  }

  private open(url: string): Database.Database {
    const colon = url.indexOf(":");
    if (colon < 0 || url.slice(0, colon) !== "sqlite") {
      throw new HostError(
        `cannot open database ${JSON.stringify(url)}: only sqlite: URLs are served`,
      );
    }
    // A second open of a URL keeps its connection, so a test's fixture
    // handle stays usable after the page opens the same database.
    const existing = this.connections.get(url);
    if (existing) return existing;
    const path = url.slice(colon + 1);
    const connection = new Database(isAbsolute(path) ? path : join(this.settingsDir, path));
    connection.pragma("journal_mode = WAL");
    if (this.pendingMigrations.delete(url)) {
      for (const step of MOOD_MIGRATIONS) connection.transaction(() => connection.exec(step.sql))();
    }
    this.connections.set(url, connection);
    return connection;
  }
}
