// One wrapper per bound method of the service, named exactly like the method and
// taking its parameters in the method's order. Adding a method is one line here;
// the bridge test compares this list with the service's own registry.
import { call } from './call';
import type { JsonValue, LoginResponse, MeResponse, UpdateInfo } from './types';

export interface BoundWrapper<A extends unknown[], R> {
  (...args: A): Promise<R>;
  readonly method: string;
  readonly arity: number;
}

// `arity` must equal the tuple's length, so the type checker holds the two together.
// Extra values a caller passes anyway are dropped before the call.
function bound<A extends unknown[], R = unknown>(method: string, arity: A['length']): BoundWrapper<A, R> {
  const wrapper = (...args: A) => call<R>(method, args.slice(0, arity));
  return Object.assign(wrapper, { method, arity });
}

// Session and sign-in
export const SetServerURL = bound<[url: string], null>('SetServerURL', 1);
export const InitializeSchool = bound<[schoolId: number], null>('InitializeSchool', 1);
export const Login = bound<[schoolId: number, email: string, password: string], LoginResponse | null>('Login', 3);
export const Logout = bound<[], null>('Logout', 0);
export const GetMe = bound<[], MeResponse | null>('GetMe', 0);
export const IsAuthenticated = bound<[], boolean>('IsAuthenticated', 0);
export const UpdatePassword = bound<[body: JsonValue], null>('UpdatePassword', 1);

// Version and update check
export const GetAppVersion = bound<[], string>('GetAppVersion', 0);
export const CheckForUpdate = bound<[], UpdateInfo | null>('CheckForUpdate', 0);

// Documents saved through the native save dialog (result: the saved path, empty when cancelled)
export const DownloadPDF = bound<[path: string, body: JsonValue, defaultName: string], string>('DownloadPDF', 3);
export const DownloadLeavingCertificate = bound<[id: number], string>('DownloadLeavingCertificate', 1);
export const DownloadPaymentReceipt = bound<[id: number], string>('DownloadPaymentReceipt', 1);
export const DownloadExpenseVoucher = bound<[id: number], string>('DownloadExpenseVoucher', 1);
export const DownloadAdmissionLetter = bound<[id: number], string>('DownloadAdmissionLetter', 1);
export const DownloadTransferLetter = bound<[id: number], string>('DownloadTransferLetter', 1);

// GSM modem
export const ListSerialPorts = bound<[], string[] | null>('ListSerialPorts', 0);
export const TestModemConnection = bound<[port: string, baud: number], null>('TestModemConnection', 2);
export const SendSMSViaModem = bound<[port: string, baud: number, phone: string, message: string], null>('SendSMSViaModem', 4);
export const SendBulkSMSViaModem = bound<[value: JsonValue], null>('SendBulkSMSViaModem', 1);

// Student register and discipline (results typed by their screens when those are built)
export const ListStudents = bound<[page: number, search: string, className: string, stream: string], unknown>('ListStudents', 4);
export const GetStudent = bound<[id: number], unknown>('GetStudent', 1);
export const CreateStudent = bound<[body: JsonValue], unknown>('CreateStudent', 1);
export const UpdateStudent = bound<[id: number, body: JsonValue], null>('UpdateStudent', 2);
export const DeleteStudent = bound<[id: number], null>('DeleteStudent', 1);
export const UploadStudentPhoto = bound<[id: number, path: string], null>('UploadStudentPhoto', 2);
export const GetStudentPerformance = bound<[id: number], unknown>('GetStudentPerformance', 1);
export const PromoteClass = bound<[body: JsonValue], unknown>('PromoteClass', 1);
export const SendStudentReport = bound<[id: number, body: JsonValue], null>('SendStudentReport', 2);
export const GetParentAccessCode = bound<[id: number], unknown>('GetParentAccessCode', 1);
export const RegenerateAccessCode = bound<[id: number], unknown>('RegenerateAccessCode', 1);
export const ListDisciplineCases = bound<[studentId: number], unknown>('ListDisciplineCases', 1);
export const CreateDisciplineCase = bound<[body: JsonValue], null>('CreateDisciplineCase', 1);
export const UpdateDisciplineCase = bound<[id: number, body: JsonValue], null>('UpdateDisciplineCase', 2);
export const DeleteDisciplineCase = bound<[id: number], null>('DeleteDisciplineCase', 1);
export const ResolveDisciplineCase = bound<[id: number], null>('ResolveDisciplineCase', 1);
export const NotifyGuardian = bound<[caseId: number], null>('NotifyGuardian', 1);

// School structure: classes, streams, subjects, departments, teachers
export const ListClasses = bound<[], unknown>('ListClasses', 0);
export const ListClassesAPI = bound<[], unknown>('ListClassesAPI', 0);
export const CreateClass = bound<[name: string, level: number], unknown>('CreateClass', 2);
export const UpdateClass = bound<[id: number, name: string, level: number], unknown>('UpdateClass', 3);
export const DeleteClass = bound<[id: number], null>('DeleteClass', 1);
export const UpdateClassSubjects = bound<[classId: number, body: JsonValue], null>('UpdateClassSubjects', 2);
export const ListStreams = bound<[], unknown>('ListStreams', 0);
export const ListStreamsAPI = bound<[], unknown>('ListStreamsAPI', 0);
export const CreateStream = bound<[name: string], unknown>('CreateStream', 1);
export const UpdateStream = bound<[id: number, name: string], unknown>('UpdateStream', 2);
export const DeleteStream = bound<[id: number], null>('DeleteStream', 1);
export const ListSubjects = bound<[], unknown>('ListSubjects', 0);
export const CreateSubject = bound<[body: JsonValue], unknown>('CreateSubject', 1);
export const UpdateSubject = bound<[id: number, body: JsonValue], unknown>('UpdateSubject', 2);
export const DeleteSubject = bound<[id: number], null>('DeleteSubject', 1);
export const AssignSubjectToClasses = bound<[subjectId: number, body: JsonValue], null>('AssignSubjectToClasses', 2);
export const GetSubjectClasses = bound<[subjectId: number], unknown>('GetSubjectClasses', 1);
export const ListSubjectRestrictions = bound<[subjectId: number], unknown>('ListSubjectRestrictions', 1);
export const ListDepartments = bound<[], unknown>('ListDepartments', 0);
export const SaveDepartment = bound<[body: JsonValue], null>('SaveDepartment', 1);
export const UpdateDepartment = bound<[id: number, body: JsonValue], null>('UpdateDepartment', 2);
export const DeleteDepartment = bound<[id: number], null>('DeleteDepartment', 1);
export const ListTeachers = bound<[], unknown>('ListTeachers', 0);
export const ListClassTeachers = bound<[], unknown>('ListClassTeachers', 0);
export const AssignClassTeacher = bound<[classId: number, streamId: number, teacherId: number], null>('AssignClassTeacher', 3);
export const UpdateClassTeacher = bound<[id: number, teacherId: number], null>('UpdateClassTeacher', 2);
export const ListAssignments = bound<[], unknown>('ListAssignments', 0);
export const CreateAssignment = bound<[teacherId: number, subjectId: number, classId: number], null>('CreateAssignment', 3);
export const DeleteAssignment = bound<[id: number], null>('DeleteAssignment', 1);
export const ListTeacherAssignments = bound<[], unknown>('ListTeacherAssignments', 0);
export const CreateTeacherAssignment = bound<[body: JsonValue], null>('CreateTeacherAssignment', 1);
export const DeleteTeacherAssignment = bound<[id: number], null>('DeleteTeacherAssignment', 1);

// School settings, term dates and exam configuration
export const GetSettings = bound<[], unknown>('GetSettings', 0);
export const UpdateSettings = bound<[value: JsonValue], null>('UpdateSettings', 1);
export const GetSchool = bound<[], unknown>('GetSchool', 0);
export const UpdateSchool = bound<[value: JsonValue], null>('UpdateSchool', 1);
export const GetSchoolConfig = bound<[], unknown>('GetSchoolConfig', 0);
export const UpdateSchoolConfig = bound<[value: JsonValue], null>('UpdateSchoolConfig', 1);
export const ListTermDates = bound<[], unknown>('ListTermDates', 0);
export const SetTermDates = bound<[body: JsonValue], null>('SetTermDates', 1);
export const ListExamConfigs = bound<[], unknown>('ListExamConfigs', 0);
export const UpdateExamConfigs = bound<[body: JsonValue], null>('UpdateExamConfigs', 1);
export const DeleteExamConfig = bound<[id: number], null>('DeleteExamConfig', 1);
