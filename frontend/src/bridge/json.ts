/** A JSON value that a screen builds and the service passes on unchanged, or hands back raw. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue | undefined };
