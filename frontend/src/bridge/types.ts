// Records that cross the bridge, under their JSON keys.

export interface StaffInfo {
  id: number;
  name: string;
  email: string;
  phone: string;
  role: string;
  is_active?: boolean;
}

export interface SchoolInfo {
  id: number;
  name: string;
  county: string;
  sub_county: string;
  motto: string;
  phone: string;
  email: string;
  academic_year: string;
  current_term: number;
  logo_url: string;
}

export interface PermissionInfo {
  module: string;
  can_view: boolean;
  can_create: boolean;
  can_edit: boolean;
  can_delete: boolean;
}

export interface LoginResponse {
  staff: StaffInfo;
  school: SchoolInfo;
  permissions: PermissionInfo[] | null;
}

export interface MeResponse extends LoginResponse {
  is_owner: boolean;
}

export interface UpdateInfo {
  version: string;
  download_url: string;
  release_notes: string;
  required: boolean;
}

/** A JSON value that a screen builds and the service passes on unchanged. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue | undefined };
