// Types of the gorlog package (require('gorlog'); index.d.mts for import).

/** The named levels: Data 10, Debug 20, Info 30, Warn 40, Error 50, Exception 60, Fatal 70. */
export type NamedLevel = 10 | 20 | 30 | 40 | 50 | 60 | 70;

/** A record's level: a named level, or any other number from 0 to 255 (written as the number; the low 8 bits count). */
export type Level = NamedLevel | (number & {});

/**
 * Starts the engine of this process: the application's version, a GUID text naming this run
 * ('' leaves it out of the file names), the log root folder, and the folder searched for
 * "*.config" files ('' for the default configuration). Once initialised, further calls return
 * true and change nothing until exit(). False when it fails: getLastError() says why.
 */
export function initialize(appVersion: string, sessionGuid: string, logRootFolder: string, configFolder: string): boolean;

/**
 * With true: creates the logger if needed and makes it the current one of the process. With
 * false: makes an existing logger current (clears the current one if there is none of that
 * name). False before initialize().
 */
export function enableLogger(name: string, enable: boolean): boolean;

/** Logs a record to the current logger. False when the record was lost: getLastError() says why. */
export function log(level: Level, message: string, callerMethod: string, callerFile: string, callerLine: number): boolean;

/** Writes out every buffered record. False when records were lost since the last call. */
export function flushAll(): boolean;

/** Flushes and closes every file and stops the engine's threads; initialize() may follow. */
export function exit(): void;

/** The text of the last failure ('' before any); a successful call does not clear it. */
export function getLastError(): string;
